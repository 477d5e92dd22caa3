// The table grid's view model: the cells of a TUtableEditor for a QTableView. Fixed rows and
// columns are painted in the fixed colour; typing into a cell goes through TUtableEditor::EditCell
// and so marks the table modified.
#pragma once

#include "table/UtableExtrEditor.h"

#include <QAbstractTableModel>

class TUtableGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TUtableGridModel(TUtableEditor &editor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The table changed as a whole (counts, commands, loads).
    void Reset();
    // True while a typed text is being stored (the window then refreshes no grid).
    bool Storing() const { return Storing_; }

private:
    TUtableEditor &Editor_;
    bool Storing_ = false;
};
