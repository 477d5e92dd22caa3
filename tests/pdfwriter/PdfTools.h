// Outside tools as oracles: qpdf, pdfinfo, pdfimages, gs; qpdf's JSON read with Qt.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Runs command-line programs through the shell and turns what they print into values that tests
// can compare. RunTool does the running and returns the exit code with the text; InfoField and
// FontRows pick fields out of such text. QpdfObjects calls RunTool itself and parses the reply as
// JSON, from which QpdfValue then fetches single objects.
struct TToolResult {
    // Stays -1 when the shell could not be started or the command did not exit normally.
    int Code = -1;
    std::string Out;
};

inline TToolResult RunTool(const std::string &cmd)
{
    TToolResult r;
    std::FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes, so a binary file read through cat arrives whole.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.Out.append(buf, n);
    int status = pclose(p);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Value of a "Key: value" line of pdfinfo, blanks trimmed.
inline std::string InfoField(const std::string &out, const std::string &key)
{
    size_t p = out.find(key + ":");
    if (p == std::string::npos)
        return {};
    size_t e = out.find('\n', p);
    // For "Pages: 3\n" and key "Pages", p is 0 and e is 8, so two characters from index 6 are
    // taken: " 3".
    std::string v = out.substr(p + key.size() + 1, e == std::string::npos ? std::string::npos : e - p - key.size() - 1);
    size_t a = v.find_first_not_of(' '), b = v.find_last_not_of(" \r");
    return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
}

// Rows of pdffonts: name, type, encoding, emb, sub, uni (the type may be two words).
inline std::vector<std::vector<std::string>> FontRows(const std::string &out)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // The first two lines are the column titles and the dashes under them.
        if (++n <= 2)
            continue;
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;)
            f.push_back(w);
        // Joins "CID" and "TrueType" into one field, so the encoding is at index 2 in every such
        // row too.
        if (f.size() >= 2 && f[1] == "CID") {
            f[1] = "CID " + f[2];
            f.erase(f.begin() + 2);
        }
        if (f.size() >= 6)
            rows.push_back(f);
    }
    return rows;
}

inline std::string Quote(const std::string &path) { return "'" + path + "'"; }

// "obj:N 0 R" -> value of every object, plus "trailer".
inline QJsonObject QpdfObjects(const std::string &pdf)
{
    TToolResult r = RunTool("qpdf --json --json-key=qpdf " + Quote(pdf));
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out));
    QJsonArray qpdf = doc.object().value("qpdf").toArray();
    // Element 0 describes the JSON itself, element 1 holds the objects. Output that does not parse
    // ends as an empty object.
    return qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
}

// An unknown ref gives an undefined value, whose toObject() is empty, so lookups can be chained
// unchecked.
inline QJsonValue QpdfValue(const QJsonObject &objects, const QString &ref)
{
    return objects.value("obj:" + ref).toObject().value("value");
}

inline std::string TempPath(const std::string &name)
{
    // The folder is shared and never emptied here, so a name may still hold the file of an earlier
    // run.
    auto dir = std::filesystem::temp_directory_path() / "scx_pdfwriter";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}
