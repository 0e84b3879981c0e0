// The device registries: lists of keys compared without regard to letter case.
#include "config/ModuleWork.h"

namespace ModuleWork {

namespace {

qint32 FindKey(const QStringList& registry, const QString& key) {
    for (qint32 i = 0; i < registry.size(); ++i) {
        if (QString::compare(registry.at(i), key, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void SetKey(QStringList& registry, const QString& key, bool value) {
    const qint32 index = FindKey(registry, key);
    if (value && index < 0) {
        registry.append(key);
    } else if (!value && index >= 0) {
        registry.removeAt(index);
    }
}

} // namespace

bool DeviceIsUsed(const QString& key) {
    return FindKey(pasDeviceIsUsed, key) >= 0;
}

void DeviceIsUsed(const QString& key, bool value) {
    SetKey(pasDeviceIsUsed, key, value);
}

bool DeviceIsSelectedUSB(const QString& key) {
    return FindKey(pasDeviceIsSelected, key) >= 0;
}

void DeviceIsSelectedUSB(const QString& key, bool value) {
    SetKey(pasDeviceIsSelected, key, value);
}

} // namespace ModuleWork
