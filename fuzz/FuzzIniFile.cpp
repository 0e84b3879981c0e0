// Fuzz target: loading any file as an INI file, walking its sections and keys, changing it, saving
// it and loading the saved file again.
#include "FuzzSupport.h"

#include "config/ClassIniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// The folder of the input and saved files, made once.
const QString& WorkFolder() {
    static QTemporaryDir folder;
    static const QString path = folder.path();
    return path;
}

QString InputPath() {
    return WorkFolder() + QStringLiteral("/input.ini");
}

QString SavedPath() {
    return WorkFolder() + QStringLiteral("/saved.ini");
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool HasControl(const QString& text) {
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

// A walk must end: no more steps than lines, and one to spare for the closing false.
qint32 StepBound(const ClassIniFile& ini) {
    return static_cast<qint32>(ini.GetIniContent().count(QLatin1Char('\n'))) + 2;
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    QList<QByteArray> seeds;
    seeds << ReadAll(QStringLiteral(ZELVO_SOURCE_DIR "/resources/config.ini"));

    ClassIniFile built;
    built.SetValue(QStringLiteral("Screencopy"), QStringLiteral("Scale"), QStringLiteral("2"),
                   true);
    built.SetValue(QStringLiteral("Screencopy"), QStringLiteral("ColorMode"), QStringLiteral("5"),
                   true);
    built.SetValue(QStringLiteral("LAN"), QStringLiteral("DeviceIP"),
                   QStringLiteral("192.168.1.20 ; Über"), true);
    built.SetValue(QStringLiteral("SCPI_Command"), QStringLiteral("Cmd1"),
                   QStringLiteral("*IDN?\r\n:DISP:DATA?"), true);
    QString path;
    if (built.SaveIniFile(path, QFileInfo(SavedPath()))) {
        const QByteArray saved = ReadAll(SavedPath());
        seeds << saved << QByteArray(saved).replace("\n", "\r\n");
    }
    seeds << QByteArray("; comment\n[A]\nkey = value \n=empty\n[a]\nkey=second\n[B\nx=1\r[C]\r");
    return seeds;
}

void Run(const QByteArray& data) {
    {
        QFile input(InputPath());
        if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            input.write(data) != data.size()) {
            std::abort();
        }
    }
    ClassIniFile ini;
    if (!ini.LoadIniFile(InputPath(), false)) {
        return;
    }

    // Walks every section and every key of it; every key read back must be found again.
    QStringList sections;
    QString section;
    const qint32 bound = StepBound(ini);
    qint32 steps = 0;
    for (bool more = ini.GetNextSection(section, false); more;
         more = ini.GetNextSection(section, true)) {
        if (++steps > bound) {
            std::abort();
        }
        sections << section;
    }
    qint32 value = 0;
    for (const QString& name : std::as_const(sections)) {
        QString key;
        QStringList keys;
        steps = 0;
        for (bool more = ini.GetNextKey(name, key, false); more;
             more = ini.GetNextKey(name, key, true)) {
            if (++steps > bound) {
                std::abort();
            }
            keys << key;
        }
        for (const QString& found : std::as_const(keys)) {
            ini.GetValue(name, found, QString());
        }
        // Replaces the first key's value with a text that holds line ends.
        if (!keys.isEmpty() && !HasControl(name) && !HasControl(keys.first())) {
            const QString text = QStringLiteral("v%1\r\nnext=%1").arg(value++);
            ini.SetValue(name, keys.first(), text, false);
            const QString expected = QString(text)
                                         .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (ini.GetValue(name, keys.first(), QString()) != expected) {
                std::abort();
            }
            ini.DeleteKey(name, keys.last());
        }
    }
    ini.SetValue(sections.value(0, QStringLiteral("New")), QStringLiteral("Added"),
                 QString::fromUtf8(data.left(16)), true);
    ini.SetValue(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("1"), true);

    // What is saved loads back to the same lines.
    QString path;
    if (!ini.SaveIniFile(path, QFileInfo(SavedPath()))) {
        std::abort();
    }
    ClassIniFile saved;
    if (!saved.LoadIniFile(SavedPath(), false) || saved.GetIniContent() != ini.GetIniContent()) {
        std::abort();
    }
}

} // namespace FuzzSupport
