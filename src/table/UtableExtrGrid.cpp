/*
 * Feeds the editor's table to a Qt view without keeping a copy: counts, cell texts and the
 * fixed-cell colour are read from the editor at each request. Typed text goes back through
 * EditCell, and Reset makes the view start over after larger changes.
 */
#include "table/UtableExtrGrid.h"

#include <QBrush>
#include <QColor>

TUtableGridModel::TUtableGridModel(TUtableEditor &editor, QObject *parent) : QAbstractTableModel(parent), Editor_(editor) {}

int TUtableGridModel::rowCount(const QModelIndex &parent) const
{
    // Qt passes a valid parent to ask for the children of a cell; a flat table has none.
    return parent.isValid() ? 0 : Editor_.Table.RowCount();
}

int TUtableGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Editor_.Table.ColCount();
}

QVariant TUtableGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column(), row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return ToQString(Editor_.Table.Cell(col, row));
    case Qt::BackgroundRole:
        if (col < Editor_.Table.FixedCols() || row < Editor_.Table.FixedRows())
            return QBrush(QColor(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk)));
        return {};
    default:
        return {};
    }
}

bool TUtableGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    Storing_ = true;
    Editor_.EditCell(index.column(), index.row(), FromQString(value.toString()));
    Storing_ = false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TUtableGridModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

void TUtableGridModel::Reset()
{
    // The empty pair is enough, since no cells are cached here: the view drops its indexes and
    // asks again.
    beginResetModel();
    endResetModel();
}
