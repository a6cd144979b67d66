/*
 * Stores custom-service presets as a JSON array kept in one settings string. load reads that
 * string and parses it, the editing functions each return a changed copy of the array, and save
 * writes the array back in compact form. ApiProfile converts between its five strings and one
 * array element. fromFields builds a profile from dialog input, upsert and remove edit the array
 * by name, and listed picks the elements worth showing. None of these functions writes to the
 * settings except save.
 */
#include "features/ApiProfiles.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>

namespace {

QString stringMember(const QJsonObject &object, const char *name)
{
    // A missing or non-string member gives an empty string, because QJsonValue::toString returns
    // an empty default.
    return object.value(QLatin1String(name)).toString();
}

}  // namespace

QJsonObject ApiProfile::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("key"), key);
    object.insert(QStringLiteral("base"), base);
    object.insert(QStringLiteral("model"), model);
    object.insert(QStringLiteral("imageMode"), imageMode);
    return object;
}

ApiProfile ApiProfile::fromJson(const QJsonObject &object)
{
    ApiProfile profile;
    profile.name = stringMember(object, "name");
    profile.key = stringMember(object, "key");
    profile.base = stringMember(object, "base");
    profile.model = stringMember(object, "model");
    const QJsonValue mode = object.value(QStringLiteral("imageMode"));
    // Any non-string value falls back to "auto", including null or a number, so profiles stored
    // without the member still get a mode.
    profile.imageMode = mode.isString() ? mode.toString() : QStringLiteral("auto");
    return profile;
}

namespace ApiProfiles {

const char kSettingsKey[] = "custom_api_profiles";

QJsonArray parse(const QString &stored)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
    // Empty input fails either the parse or the array test, so a list that was never saved comes
    // back empty.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return QJsonArray();
    return doc.array();
}

QString serialize(const QJsonArray &list)
{
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QJsonArray load(QSettings &store)
{
    // A missing key yields an invalid QVariant with an empty string, and parse turns that into an
    // empty list.
    return parse(store.value(QLatin1String(kSettingsKey)).toString());
}

void save(QSettings &store, const QJsonArray &list)
{
    store.setValue(QLatin1String(kSettingsKey), serialize(list));
}

ApiProfile fromFields(const QString &name, const QString &key, const QString &base, const QString &model,
                      const QString &imageMode)
{
    ApiProfile profile;
    profile.name = name.trimmed();
    if (profile.name.isEmpty())
        profile.name = QStringLiteral("新服务");
    profile.key = key.trimmed();
    profile.base = base.trimmed();
    profile.model = model.trimmed();
    profile.imageMode = imageMode;
    return profile;
}

QJsonArray upsert(QJsonArray list, const ApiProfile &profile)
{
    const QString name = profile.name.trimmed();
    for (int i = 0; i < list.size(); ++i) {
        const QString stored = stringMember(list.at(i).toObject(), "name");
        // Only the new name is trimmed before comparing. For example, a stored "Work" matches a
        // profile named "work ", and that profile replaces it in the same position.
        if (stored.compare(name, Qt::CaseInsensitive) == 0) {
            list.replace(i, profile.toJson());
            return list;
        }
    }
    list.append(profile.toJson());
    return list;
}

QJsonArray remove(const QJsonArray &list, const QString &name)
{
    QJsonArray kept;
    // Kept elements stay in their original order, and non-object elements are kept unless their
    // converted object's name matches.
    for (const QJsonValue &value : list)
        if (stringMember(value.toObject(), "name") != name)
            kept.append(value);
    return kept;
}

QList<Listed> listed(const QJsonArray &list)
{
    QList<Listed> result;
    for (const QJsonValue &value : list) {
        // A non-object element converts to an empty object, and its empty name drops it here
        // without a separate type test.
        const QJsonObject object = value.toObject();
        const QString name = stringMember(object, "name").trimmed();
        if (!name.isEmpty())
            result.append({name, object});
    }
    return result;
}

}  // namespace ApiProfiles
