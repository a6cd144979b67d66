#pragma once
#include "features/AiServiceClient.h"
#include "features/ApiProfiles.h"
#include "settings/WindowOptions.h"

#include <QDialog>
#include <QJsonArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// "设置中心": every persistent option of the window on four pages. It edits a copy of the
// window's values and hands the edited copy back (values()); whoever opened it applies that
// on "确认". Hotkey sets and clears and profile saves and deletes are handed back at once
// (hotkeyEdited, profilesEdited), for the opener to apply and keep whatever the dialog's
// answer. The connection test changes nothing lasting, and runs beside the dialog (through the
// opener's way off the GUI thread), which stays usable and can cancel it.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    using Values = SettingsValues;
    // The connection test's call to the service; AiServiceClient::recognize unless replaced.
    // Runs on a pool thread; it must end soon after *cancel turns true.
    using ConnectionTester = std::function<QString(const AiServiceClient::Settings &, const QByteArray &png,
                                                   QString *error, const std::atomic<bool> *cancel)>;
    using FolderChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &start)>;
    // Runs work off the GUI thread, then runs then on it.
    using WorkRunner = std::function<void(std::function<void()> work, std::function<void()> then)>;

    // runWork: how the connection test gets off the GUI thread.
    SettingsDialog(const Values &values, WorkRunner runWork, QWidget *parent = nullptr);
    // Cancels a connection test still running and waits for it to end.
    ~SettingsDialog() override;

    void setConnectionTester(ConnectionTester tester) { testConnection = std::move(tester); }
    void setFolderChooser(FolderChooser chooser) { chooseFolder = std::move(chooser); }

    // The values as the dialog opened with them, with the edits made in it.
    Values values() const;

    // Profiles of the custom service ("API 配置"), as the dialog holds them.
    QJsonArray loadApiProfiles() const;
    // Keeps the list and hands it back at once.
    void saveApiProfiles(const QJsonArray &list);
    void refreshProfileCombo();
    ApiProfile profileFromFields() const;
    void loadSelectedProfile();
    void saveCurrentProfile();
    void deleteSelectedProfile();

    void updateCustomApiFieldsVisible();
    // The "测试连接" button: starts the test, or cancels the one running.
    void testCustomApiConnection();
    bool connectionTestRunning() const { return testRun != nullptr; }
    // The image the connection test sends.
    static QByteArray testImagePng();

    // Hotkey rows: "text", "table" or a document type key. Each set or clear leaves the dialog
    // at once (hotkeyEdited); values() carries the rows as they are then.
    void setHotkeyFromCapture(const QString &key, const QString &displayName);
    void storeHotkey(const QString &key, const QString &text);
    void clearHotkey(const QString &key);
    QString hotkeyLabelText(const QString &key) const;
    QString pendingHotkey(const QString &key) const { return edited.options.hotkeyOfRow(key); }

    // The custom-service widgets shown only for the custom service.
    QList<QWidget *> customServiceWidgets() const { return customWidgets; }

signals:
    // A hotkey row was set or cleared ("无").
    void hotkeyEdited(const QString &rowKey, const QString &text);
    // A profile was saved or deleted: the whole list as it now is.
    void profilesEdited(const QJsonArray &profiles);

private:
    void buildGeneralPage(QWidget *page);
    void buildServicePage(QWidget *page);
    void buildHttpPage(QWidget *page);
    void buildHotkeyPage(QWidget *page);
    void addHotkeyRow(const QString &key, const QString &displayName, const QString &current);
    void updateHotkeyLabel(const QString &key, const QString &text);
    void chooseSaveFolder();
    struct TestRun;
    void onConnectionTestFinished();

    // The values as opened, with the hotkey rows and the profiles as edited so far.
    Values edited;
    WorkRunner runWork;
    ConnectionTester testConnection;
    FolderChooser chooseFolder;

    QTabWidget *tabs = nullptr;
    // Page "常规".
    QCheckBox *autoSaveBox = nullptr;
    QCheckBox *autoCopyBox = nullptr;
    QCheckBox *autoStickerBox = nullptr;
    QLineEdit *saveDirEdit = nullptr;
    QCheckBox *launchBox = nullptr;
    QCheckBox *dateFoldersBox = nullptr;
    QCheckBox *saveImageBox = nullptr;
    QCheckBox *saveMarkdownBox = nullptr;
    QCheckBox *saveJsonBox = nullptr;
    QComboBox *exportFormatCombo = nullptr;
    // Page "识别服务".
    QComboBox *profileModeCombo = nullptr;
    QComboBox *serviceCombo = nullptr;
    QComboBox *apiProfileCombo = nullptr;
    QLineEdit *apiNameEdit = nullptr;
    QLineEdit *apiKeyEdit = nullptr;
    QLineEdit *apiBaseEdit = nullptr;
    QLineEdit *apiModelEdit = nullptr;
    QComboBox *imageModeCombo = nullptr;
    QPushButton *testButton = nullptr;
    QList<QWidget *> customWidgets;
    // The connection test under way, shared with its work off the GUI thread.
    std::shared_ptr<TestRun> testRun;
    // Page "HTTP 服务".
    QCheckBox *httpEnableBox = nullptr;
    QSpinBox *httpPortSpin = nullptr;
    QLineEdit *httpKeyEdit = nullptr;
    // Page "热键设置".
    class QGridLayout *hotkeyGrid = nullptr;
    QMap<QString, QLabel *> hotkeyValueLabels;
};
