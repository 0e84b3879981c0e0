// The console's stored command list: rows read from the user INI, added, removed and saved.
#include "console/ClassSCPICommandList.h"

#include "config/ClassIniFile.h"
#include "config/ModuleConfig.h"
#include "foundation/ModuleLog.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

using ModuleSCPICommand::csSection;
using ModuleSCPICommand::EnumStoredValue;

namespace {

// Adds the folded keys that hold a value in the command section of config to used.
void AddUsedKeys(const ClassIniFile& config, QSet<QString>& used) {
    for (const ClassIniFile::StructKeyValue& entry : config.GetSectionValues(csSection)) {
        if (!entry.psValue.isEmpty()) {
            used.insert(ClassIniFile::FoldedName(entry.psKey));
        }
    }
}

} // namespace

void ClassSCPICommandList::Fill(ClassIniFile& config) {
    pauRows.clear();
    for (ClassIniFile::StructKeyValue& entry : config.GetSectionValues(csSection)) {
        QString& value = entry.psValue;
        QString name;
        if (ModuleSCPICommand::GetSCPICommandName(value, name)) {
            pauRows.append({name, entry.psKey, value});
        } else if (!value.isEmpty()) {
            pauRows.append({value, entry.psKey, value});
        }
    }
    Sort();
}

ClassSCPICommandList::EnumAdd ClassSCPICommandList::Add(const QString& name, const QString& command,
                                                        qint32& index, EnumStoredValue& refusal) {
    QString rowName = name.trimmed();
    if (rowName.isEmpty()) {
        rowName = command;
    }
    if (rowName.isEmpty()) {
        return EnumAdd::Nothing;
    }
    index = Find(rowName);
    // The name of an existing row stays, so its stored value is checked with that name.
    QString value;
    refusal = ModuleSCPICommand::FormatStoredValue(index >= 0 ? pauRows[index].psName : rowName,
                                                   command, value);
    if (refusal != EnumStoredValue::Valid) {
        return EnumAdd::Refused;
    }
    if (index >= 0) {
        pauRows[index].psCommand = command;
        return EnumAdd::Replaced;
    }
    pauRows.append({rowName, QString(), command});
    Sort();
    index = Find(rowName);
    return EnumAdd::Added;
}

bool ClassSCPICommandList::Remove(qint32 index) {
    if (index < 0 || index >= pauRows.size()) {
        return false;
    }
    pasCommandDeleted.append(pauRows[index].psKey);
    pauRows.removeAt(index);
    return true;
}

qint32 ClassSCPICommandList::Find(const QString& name) const {
    for (qint32 i = 0; i < pauRows.size(); i++) {
        if (pauRows[i].psName.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

bool ClassSCPICommandList::Save(ClassIniFile& user, QRandomGenerator& random) {
    ClassIniFile fresh;
    fresh.LoadIniFile();
    // Saving a copy that lacks the file's other sections would lose them.
    if (!ModuleConfig::CheckUserSettingsRead(
            fresh, QStringLiteral("die Kommandoliste wurde nicht gespeichert."))) {
        return false;
    }
    fresh.DeleteKeys(csSection, pasCommandDeleted);
    user.DeleteKeys(csSection, pasCommandDeleted);
    // A key is taken when the file on disk or the settings in memory hold it.
    QSet<QString> used;
    AddUsedKeys(fresh, used);
    AddUsedKeys(user, used);
    QList<ClassIniFile::StructKeyValue> values;
    values.reserve(pauRows.size());
    bool complete = true;
    for (StructRow& row : pauRows) {
        QString value;
        if (ModuleSCPICommand::FormatStoredValue(row.psName, row.psCommand, value) !=
            EnumStoredValue::Valid) {
            continue; // refused when it was added; rows read from the file always pass
        }
        if (row.psKey.isEmpty()) {
            row.psKey = ModuleSCPICommand::FindFreeKey(random, [&](const QString& key) {
                return used.contains(ClassIniFile::FoldedName(key));
            });
            if (row.psKey.isEmpty()) {
                ModuleLog::Error(
                    QStringLiteral("Für das SCPI-Kommando ist kein Schlüssel frei: >") +
                    row.psName + QLatin1Char('<'));
                complete = false;
                continue;
            }
            used.insert(ClassIniFile::FoldedName(row.psKey));
        }
        values.append({row.psKey, value});
    }
    fresh.SetValues(csSection, values, true);
    user.SetValues(csSection, values, true);
    const bool saved = ModuleConfig::SaveSettings(QString(), &fresh, true, true);
    // The removed keys stay pending until a file without them was written.
    if (saved) {
        pasCommandDeleted.clear();
    }
    return saved && complete;
}

void ClassSCPICommandList::Sort() {
    std::stable_sort(pauRows.begin(), pauRows.end(), [](const StructRow& a, const StructRow& b) {
        const int order = a.psName.compare(b.psName, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.psName < b.psName;
    });
}
