#pragma once
#include <QString>

class ResultPresenter;
class WindowPrompts;
class WindowSettings;

// Exports the text shown (and, for the office formats, the table of the blocks behind it) to
// a file the user picks, in the default export format unless the user types another suffix.
class ResultExporter {
public:
    ResultExporter(const WindowSettings &settings, const ResultPresenter &results, WindowPrompts &prompts)
        : settings_(settings), results_(results), prompts_(prompts)
    {}

    void exportResult(const QString &text);

private:
    const WindowSettings &settings_;
    const ResultPresenter &results_;
    WindowPrompts &prompts_;
};
