#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class HotkeyRegistry;
class WindowSettings;

// The window's global hotkeys as the options name them: registered at start and again as a
// whole whenever a hotkey option changes, released at the end. It says which did not take
// (each failure once), and turns a press into the capture it asks for.
class HotkeyControl : public QObject {
    Q_OBJECT
public:
    explicit HotkeyControl(const WindowSettings &settings, QObject *parent = nullptr);

    void registerAll();
    void unregisterAll();

    // What took at the last registration, why a row's hotkey did not, and whether a
    // combination is free for a row.
    const HotkeyRegistry &registry() const { return *registry_; }

signals:
    // The hotkeys were registered anew; problem() tells which did not take.
    void registered();
    // Hotkeys that did not take and were not reported before ("快捷键未生效：...").
    void failuresFound(const QString &text);
    // A press: the text screenshot, the table screenshot, or an extraction of a document type.
    void textCaptureAsked();
    void tableCaptureAsked();
    void extractionCaptureAsked(const QString &docType);

private:
    void onOptionsChanged();
    void onActivated(int id);

    const WindowSettings &settings_;
    HotkeyRegistry *registry_ = nullptr;
    // The rows as last registered; empty until the first registration.
    QList<QPair<QString, QString>> registeredRows_;
    bool everRegistered_ = false;
    // The failures the user has been told of ("row combination reason").
    QSet<QString> announced_;
};
