// One INI file held in memory as its list of trimmed lines: load, look up, walk, change, save.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// Sections and keys are compared without regard to letter case; the first section of a name and
// the first key of a name within it win. A key with an empty value reads as missing. Lines that
// are neither headers nor key lines (comments starting with ";", blank lines, text above the first
// header) are kept untouched and written back. A QFileInfo with an empty path stands for no file.
// Used on one thread at a time; GetValue and the other const members only read.
class ClassIniFile {
public:
    // A key of a section with its value.
    struct StructKeyValue {
        QString psKey;
        QString psValue;
    };

    // Files larger than this are refused when loading.
    static constexpr qint64 ciMaxFileBytes = 16 * 1024 * 1024;
    // Bytes asked for by one read while loading.
    static constexpr qint64 ciReadStepBytes = 64 * 1024;

    ClassIniFile();
    // Keeps file as the object's file and loads it.
    explicit ClassIniFile(const QFileInfo& file);
    // Loads a file by name, from the resource folder when fromResources.
    ClassIniFile(const QString& name, bool fromResources);
    ~ClassIniFile();
    ClassIniFile(const ClassIniFile&) = delete;
    ClassIniFile& operator=(const ClassIniFile&) = delete;

    // The trimmed value of key in section, or defaultValue when either is missing or the value
    // is empty.
    QString GetValue(const QString& section, const QString& key, const QString& defaultValue) const;

    // The key lines of section in file order, as GetNextKey walks them, each with the value that
    // GetValue gives for its key. One walk of the file.
    QList<StructKeyValue> GetSectionValues(const QString& section) const;

    // Two section or key names are the same name when their folded names are equal.
    static QString FoldedName(const QString& name);

    // Walks the section headers in file order; continueWalk false starts at the top. After the
    // last header it gives false once and then starts again at the top.
    bool GetNextSection(QString& section, bool continueWalk);

    // Walks the keys of section in file order; continueWalk false, or another section, starts at
    // the section's first line. After the last key it keeps giving false.
    bool GetNextKey(const QString& section, QString& key, bool continueWalk);

    // Loads a file by name: from the resource folder when fromResources, else name is a path. The
    // file becomes the object's file. An empty name changes nothing and gives false.
    bool LoadIniFile(const QString& name, bool fromResources);

    // Loads file without keeping it. True when a non-empty text was read; otherwise the lines
    // loaded before stay. The file is read whole or not at all: one that is no regular file, is
    // larger than ciMaxFileBytes, fails to read or holds a text of no readable encoding is
    // refused (see CheckIniFileUnread). UTF-16 with a byte-order mark, UTF-8 and Windows-1252
    // are read; saving writes UTF-8.
    bool LoadIniFile(const QFileInfo& file);

    // Loads the user settings file, or the resource file in its place when there is none yet.
    bool LoadIniFile();

    // True when the last load found its file but refused it: these lines are not that file's,
    // and saving them over it would lose it. An empty file is read. False after LoadIniFile()
    // took the resource file in place of a missing user settings file.
    bool CheckIniFileUnread() const;

    // Native path of the object's file after a successful load, else "".
    QString GetIniFilePath() const;

    // All lines joined with line ends, no line end after the last.
    QString GetIniContent() const;

    // Writes a UTF-8 byte-order mark and the content to target, or to the user settings file
    // (creating its folders) when target is empty. The file is replaced atomically: a failed save
    // leaves the old file as it was and gives false. path receives the native path written to,
    // also when the save fails.
    bool SaveIniFile(QString& path, const QFileInfo& target = QFileInfo());

    // Replaces the key's line, or with create inserts it at the end of its section (appending
    // the section when missing). Control characters (CR and LF among them) in section, key and
    // value become blanks, so a value can never break the file's lines. True when the lines
    // changed.
    bool SetValue(const QString& section, const QString& key, const QString& value, bool create);

    // SetValue for each entry of values in order, in one walk of the file for any number of keys.
    // True when the lines changed.
    bool SetValues(const QString& section, const QList<StructKeyValue>& values, bool create);

    // Removes the first line of key in section. True when a line was removed.
    bool DeleteKey(const QString& section, const QString& key);

    // DeleteKey for each of keys in order, in one walk of the file. The number of lines removed.
    qint32 DeleteKeys(const QString& section, const QStringList& keys);

private:
    void InitializeInstance();
    // The file's text into text (empty for a missing file). False, with the debug lines and an
    // empty text, when the file exists but is refused.
    bool ReadIniFile(const QFileInfo& file, QString& text) const;
    bool SplitIniFile(const QString& text);
    static void DeleteUTF8BOM(QString& text);
    qint32 FindSection(const QString& section) const;
    bool FindSectionRange(const QString& section, qint32& start, qint32& end) const;
    qint32 FindNextSectionIndex(qint32 from) const;
    qint32 FindKeyInRange(const QString& key, qint32 start, qint32 end) const;
    bool ReadSectionName(qint32 index, QString& name) const;
    bool ReadKeyName(qint32 index, QString& name) const;
    bool ReadValue(qint32 index, QString& value) const;
    bool ReadLineKeyName(const QString& line, QString& name) const;
    bool CheckNoComment(const QString& line) const;
    // The four debug lines of a failed read or save; errorNumber is a QFileDevice::FileError.
    void DebugOutIOError(const QString& method, const QString& sentence, const QString& path,
                         qint32 errorNumber, const QString& message) const;

    QStringList pasIniFileContent;
    QFileInfo pfiIniFile;
    bool pfIniFileLoaded = false;
    bool pfIniFileUnread = false;
    const QString psCommentChar = QStringLiteral(";");
    qint32 piGetNextSectionIndex = -1;
    qint32 piGetNextKeyIndex = -1;
    QString psGetNextKeySection;
    qint32 piGetNextKeySectionStartIndex = -1;
    qint32 piGetNextKeySectionEndIndex = -1;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
};
