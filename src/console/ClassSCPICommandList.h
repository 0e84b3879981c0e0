// The console's stored command list: rows read from the user INI, added, removed and saved.
#pragma once

#include "console/ModuleSCPICommand.h"

#include <QList>
#include <QString>
#include <QStringList>

class ClassIniFile;
class QRandomGenerator;

// The rows in ascending order of their names. A row's key is empty until its first save. Removed
// rows leave their keys for the save to delete; they stay pending until a save has written the
// file. Used on the UI thread.
class ClassSCPICommandList {
public:
    struct StructRow {
        QString psName;
        QString psKey;
        QString psCommand; // stored form
    };

    enum class EnumAdd : qint32 {
        Nothing,  // both texts empty
        Refused,  // the row could not be stored so that it reads back (see Refusal)
        Replaced, // a row of that name (letter case ignored) got the command
        Added,
    };

    // Rebuilds the rows from section ModuleSCPICommand::csSection of config.
    void Fill(ClassIniFile& config);

    // Adds a row or replaces the command of the row named name; name empty takes the command as
    // the name. index is the row concerned (also the one refused); refusal tells why.
    EnumAdd Add(const QString& name, const QString& command, qint32& index,
                ModuleSCPICommand::EnumStoredValue& refusal);

    // Removes the row at index, keeping its key for the next save. False for no such row.
    bool Remove(qint32 index);

    // The first row named name (letter case ignored), or -1.
    qint32 Find(const QString& name) const;

    // Writes the list into a fresh copy of the user INI read from disk, deletes the removed keys,
    // gives new rows free keys, mirrors every change into user and saves the copy without asking;
    // each step takes one walk of either file, whatever the number of rows. False with a log line
    // when the copy cannot be read (then nothing changes) or a row gets no free key, and when the
    // file could not be written (SaveSettings logs that; the removed keys then stay pending).
    bool Save(ClassIniFile& user, QRandomGenerator& random);

    const QList<StructRow>& Rows() const { return pauRows; }
    const QStringList& DeletedKeys() const { return pasCommandDeleted; }

private:
    void Sort();

    QList<StructRow> pauRows;
    QStringList pasCommandDeleted;
};
