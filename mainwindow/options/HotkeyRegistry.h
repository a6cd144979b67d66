#pragma once
#include <QMap>
#include <QObject>
#include <QString>

class GlobalHotkeys;
struct WindowOptions;

// The window's system-wide hotkeys: registers the combinations the options name, says which
// took (and why the others did not), and reports presses by id.
// Ids: 1 text screenshot, 2 table screenshot, 20 + i document type i.
class HotkeyRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr int kTextId = 1;
    static constexpr int kTableId = 2;
    static constexpr int kFirstTypeId = 20;

    explicit HotkeyRegistry(QObject *parent = nullptr);

    // Releases what is registered, then registers every hotkey of the options. Each
    // registration, or why it failed, is written to the console.
    void registerAll(const WindowOptions &options);
    void unregisterAll();
    bool isRegistered(int id) const;
    bool textRegistered() const { return textRegistered_; }
    bool tableRegistered() const { return tableRegistered_; }
    // Why the row's hotkey did not take at the last registration ("已被其他程序占用", ...);
    // empty when it took, when the row has none, or when there is no display to register
    // with at all (nothing the user could change by choosing another combination).
    QString problem(const QString &rowKey) const { return problems_.value(rowKey); }

signals:
    void activated(int id);

private:
    // Registers one row's hotkey; the rows before it in this pass are in taken (combination
    // -> row key), so a clash between two of our own rows is told from another program's.
    bool registerOne(const QString &rowKey, int id, const QString &text, const QString &name,
                     QMap<quint64, QString> &taken);

    GlobalHotkeys *hotkeys_ = nullptr;
    QMap<QString, QString> problems_;
    bool textRegistered_ = false;
    bool tableRegistered_ = false;
};
