#pragma once
#include <QString>

class AttachedView;
class ResultPresenter;
class WindowSettings;

// Exports the text shown (and, for the office formats, the table of the blocks behind it) to
// a file the user picks, in the default export format unless the user types another suffix.
class ResultExporter {
public:
    ResultExporter(const WindowSettings &settings, const ResultPresenter &results, const AttachedView &view)
        : settings_(settings), results_(results), view_(view)
    {}

    void exportResult(const QString &text);

private:
    const WindowSettings &settings_;
    const ResultPresenter &results_;
    const AttachedView &view_;
};
