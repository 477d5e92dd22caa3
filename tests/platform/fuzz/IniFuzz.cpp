// Parses arbitrary bytes as a settings file, reads every key, edits it and renders the result.
#include "platform/IniFile.h"

#include "platform/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzers running side by side off each other's file. Being static, the
    // name is built once and the same path serves every input of the process.
    static const AnsiString name = "/tmp/scx_ini_fuzz_" + std::to_string(::getpid()) + ".ini";
    if (!WriteWholeFile(name, std::string_view(reinterpret_cast<const char *>(data), size)))
        return 0;
    {
        TIniFile ini(name);
        for (const AnsiString &section : ini.ReadSections()) {
            for (const AnsiString &key : ini.ReadSection(section)) {
                ini.ReadString(section, key, {});
                ini.ReadInteger(section, key, 0);
            }
            ini.ReadSectionValues(section);
        }
        // The names are fixed while the sections come from the input, so the edits meet both
        // present and absent keys.
        ini.WriteString("SetParms", "FontName", "Arial");
        ini.DeleteKey("Recents", "Recent#1");
        ini.EraseSection("Unknown");
        ini.Text();
    }
    DeleteFile(name);
    return 0;
}
