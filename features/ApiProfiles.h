#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QSettings;

// One saved custom-service preset. The service recognition uses is always the one in the
// window's options; a profile only fills the settings dialog's fields.
struct ApiProfile {
    QString name;
    QString key;
    QString base;
    QString model;
    QString imageMode;

    // Members "name", "key", "base", "model", "imageMode", all strings.
    QJsonObject toJson() const;
    // Missing or non-string members read as empty; a missing imageMode as "auto".
    static ApiProfile fromJson(const QJsonObject &object);
};

// The profile list lives in one settings value, "custom_api_profiles": a compact JSON array
// of profile objects. These functions are the only readers and writers of that value.
namespace ApiProfiles {

extern const char kSettingsKey[];

// A missing value, invalid JSON or JSON that is not an array all read as an empty list.
QJsonArray parse(const QString &stored);
QString serialize(const QJsonArray &list);

QJsonArray load(QSettings &store);
void save(QSettings &store, const QJsonArray &list);

// A profile from the dialog's fields: everything trimmed, "新服务" for an empty name.
ApiProfile fromFields(const QString &name, const QString &key, const QString &base, const QString &model,
                      const QString &imageMode);

// Replaces the first element whose name equals the profile's ignoring letter case (it keeps
// its place), else appends. Names therefore stay unique ignoring case.
QJsonArray upsert(QJsonArray list, const ApiProfile &profile);

// Drops every element whose name is exactly name.
QJsonArray remove(const QJsonArray &list, const QString &name);

// The profiles worth listing, in list order: their trimmed names and objects. Elements that
// are not objects or whose trimmed name is empty are left out.
struct Listed {
    QString name;
    QJsonObject object;
};
QList<Listed> listed(const QJsonArray &list);

}  // namespace ApiProfiles
