#pragma once

#include <QTableView>

class ParamManager;

// The parameter table: whole rows chosen, several at once, each fitted to its texts after a fill.
class ParamTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ParamTableView(QWidget* parent = nullptr);

    // Fits the columns and the rows' height to the table just filled from table.
    void fitToContents(const ParamManager* table);
};
