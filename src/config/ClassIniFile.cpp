// One INI file held in memory as its list of trimmed lines: load, look up, walk, change, save.
#include "config/ClassIniFile.h"

#include "config/ModuleConfig.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace {

// Keeps an INI file as a flat list of lines, pasIniFileContent, and answers lookups by scanning
// it. Loading runs from the bytes through ReadIniFile and DecodeIniText to SplitIniFile; a lookup
// finds the section's line range first, then the key's line, then the value. Changes edit the same
// list, so comments and blank lines are kept, and they reach the disk through SaveIniFile. The
// indexes passed between the helpers are positions in that list and hold until lines are inserted
// or removed. Names match without regard to letter case, and lookups take the first of several
// equal ones.
const QString csLineEnd = QStringLiteral("\n");
const QChar ccByteOrderMark(0xFEFF);
const QByteArray cmbUTF8ByteOrderMark("\xEF\xBB\xBF");
const QByteArray cmbUTF16LEByteOrderMark("\xFF\xFE");
const QByteArray cmbUTF16BEByteOrderMark("\xFE\xFF");
const char* const csWindows1252 = "windows-1252";

bool SameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Text stored into the file stays on its line: control characters become blanks.
QString SingleLine(const QString& text) {
    QString line = text;
    for (QChar& character : line) {
        if (character.category() == QChar::Other_Control) {
            character = QLatin1Char(' ');
        }
    }
    return line;
}

QString NativePath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The text of a file's bytes: UTF-16 in the byte order its byte-order mark names, else UTF-8 when
// the bytes are valid UTF-8 and Windows-1252 when they are not (every byte is a character there),
// except behind a UTF-8 mark. A mark stays in the text as U+FEFF. False for bytes that do not
// decode in the encoding their mark names, and for a text that holds U+0000, which no INI text
// does (UTF-16 without a mark reads so).
bool DecodeIniText(const QByteArray& bytes, QString& text) {
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back for a next call and report nothing.
    const QStringConverter::Flags flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    const bool littleEndian = bytes.startsWith(cmbUTF16LEByteOrderMark);
    if (littleEndian || bytes.startsWith(cmbUTF16BEByteOrderMark)) {
        QStringDecoder decoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               flags);
        text = decoder.decode(bytes);
        // UTF-16 takes two bytes a unit, so an odd count means a cut file. isValidUtf16 also
        // refuses surrogates without their partner.
        if (bytes.size() % 2 != 0 || decoder.hasError() || !text.isValidUtf16()) {
            return false;
        }
    } else {
        QStringDecoder decoder(QStringConverter::Utf8, flags);
        text = decoder.decode(bytes);
        if (decoder.hasError()) {
            QStringDecoder windows(csWindows1252);
            // A UTF-8 mark rules out the second attempt: such a file is damaged UTF-8, and
            // Windows-1252 would turn it into wrong characters without an error. The codec may
            // also be unavailable in this Qt build.
            if (bytes.startsWith(cmbUTF8ByteOrderMark) || !windows.isValid()) {
                return false;
            }
            text = windows.decode(bytes);
        }
    }
    return !text.contains(QChar(0));
}

} // namespace

ClassIniFile::ClassIniFile() {
    InitializeInstance();
}

ClassIniFile::ClassIniFile(const QFileInfo& file) {
    // Comes before loading, because a read error is logged with piInstanceID.
    InitializeInstance();
    pfiIniFile = file;
    LoadIniFile(pfiIniFile);
}

ClassIniFile::ClassIniFile(const QString& name, bool fromResources) {
    InitializeInstance();
    pfIniFileLoaded = LoadIniFile(name, fromResources);
}

ClassIniFile::~ClassIniFile() {
    pcInstanceCounter--;
}

void ClassIniFile::InitializeInstance() {
    pcInstanceCounter++;
    // The ID comes from a counter that does not go down with the destructor, unlike
    // pcInstanceCounter, so a later object does not get the ID of one already gone.
    piInstanceID = ++pcInstanceCounterMax;
}

// ---- Loading ---------------------------------------------------------------------------------

bool ClassIniFile::LoadIniFile(const QString& name, bool fromResources) {
    if (name.isEmpty()) {
        return false;
    }
    if (fromResources) {
        pfiIniFile = QFileInfo(ModuleConfig::ResourceFolderPath() + QLatin1Char('/') + name);
    } else {
        pfiIniFile = QFileInfo(name);
    }
    return LoadIniFile(pfiIniFile);
}

// Sets two separate flags. A missing or empty file is neither unread nor loaded; a file that
// exists but cannot be read or decoded is unread and not loaded. In both cases the lines held so
// far stay as they are.
bool ClassIniFile::LoadIniFile(const QFileInfo& file) {
    QString text;
    pfIniFileUnread = !ReadIniFile(file, text);
    pfIniFileLoaded = SplitIniFile(text);
    return pfIniFileLoaded;
}

// Checks the path from the outermost folder inwards and falls back to the resource file at the
// first step that fails. After the fallback pfiIniFile names the resource file, while SaveIniFile
// without a target still writes the user's file.
bool ClassIniFile::LoadIniFile() {
    const QString dataFolder = ModuleConfig::UserDataFolderPath();
    const QString vendorFolder = dataFolder + QLatin1Char('/') + ModuleConfig::csVendorFolder;
    const QString programFolder = ModuleConfig::UserConfigFolderPath();
    const QString userFile = ModuleConfig::UserConfigFilePath();
    for (const QString& step : {dataFolder, vendorFolder, programFolder, userFile}) {
        if (!ModuleFile::CheckFolderItem(QFileInfo(step), false)) {
            const bool loaded = LoadIniFile(ModuleConfig::csConfigFileName, true);
            // No user settings file exists that a save could replace.
            pfIniFileUnread = false;
            return loaded;
        }
    }
    return LoadIniFile(QFileInfo(userFile));
}

bool ClassIniFile::ReadIniFile(const QFileInfo& file, QString& text) const {
    text.clear();
    // A file that does not exist is no read error: the text stays empty, and SplitIniFile then
    // reports that nothing was loaded.
    if (!ModuleFile::CheckFolderItem(file, false)) {
        return true;
    }
    const QString sentence = QStringLiteral("Die Konfigurationsdatei konnte nicht gelesen werden.");
    const QString path = NativePath(file.filePath());
    const auto fail = [&](qint32 errorNumber, const QString& message) {
        // DecodeIniText may have filled the text before it failed; clearing it keeps LoadIniFile
        // from splitting a half-read file.
        text.clear();
        DebugOutIOError(QStringLiteral("ReadIniFile"), sentence, path, errorNumber, message);
        return false;
    };
    QFile stream;
    QFileDevice::FileError openError = QFileDevice::NoError;
    QString openMessage;
    if (!ModuleFile::OpenRegularFile(file.filePath(), stream, openError, openMessage)) {
        return fail(openError, openMessage);
    }
    // One byte past the bound tells a file that is too large, also where the size is unknown.
    // Read in steps, so that a small file does not reserve the whole bound.
    QByteArray bytes;
    // With a bound of 10 and steps of 4, the reads ask for 4, 4 and min(4, 11 - 8) = 3 bytes; the
    // total of 11 ends the loop and shows that the file is too large. The request is never below 1
    // while the loop runs.
    while (bytes.size() <= ciMaxFileBytes) {
        const QByteArray step =
            stream.read(qMin(ciReadStepBytes, ciMaxFileBytes + 1 - bytes.size()));
        if (step.isEmpty()) {
            break;
        }
        bytes += step;
    }
    // An empty read means either the end of the file or a failure, and only the error state tells
    // them apart.
    if (stream.error() != QFileDevice::NoError) {
        return fail(stream.error(), stream.errorString());
    }
    if (bytes.size() > ciMaxFileBytes) {
        return fail(QFileDevice::ReadError,
                    QStringLiteral("File larger than %1 bytes").arg(ciMaxFileBytes));
    }
    stream.close();
    if (!DecodeIniText(bytes, text)) {
        return fail(QFileDevice::ReadError, QStringLiteral("Text of no readable encoding"));
    }
    // The pairs go first; replacing single carriage returns before them would turn each "\r\n"
    // into two line ends and add blank lines.
    text.replace(QStringLiteral("\r\n"), csLineEnd);
    text.replace(QLatin1Char('\r'), csLineEnd);
    return true;
}

// The byte-order mark has to go before the lines are searched: trimmed() does not remove it, and a
// first line "[Language]" behind it would not start with a bracket. A closing line end gives an
// empty last piece, so GetIniContent joins the text back with that line end in place.
bool ClassIniFile::SplitIniFile(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    QStringList pieces = text.split(csLineEnd);
    DeleteUTF8BOM(pieces.first());
    for (QString& piece : pieces) {
        piece = piece.trimmed();
    }
    pasIniFileContent = pieces;
    return true;
}

void ClassIniFile::DeleteUTF8BOM(QString& text) {
    if (text.startsWith(ccByteOrderMark)) {
        text.remove(0, 1);
    }
}

// ---- Finding ---------------------------------------------------------------------------------

qint32 ClassIniFile::FindNextSectionIndex(qint32 from) const {
    for (qint32 i = from < 0 ? 0 : from; i < pasIniFileContent.size(); ++i) {
        const QString& line = pasIniFileContent.at(i);
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            return i;
        }
    }
    return -1;
}

// The index must lie inside the list. In "[Language]" the closing bracket is at 9, so 8 characters
// from position 1 are the name; the first closing bracket counts.
bool ClassIniFile::ReadSectionName(qint32 index, QString& name) const {
    const QString& line = pasIniFileContent.at(index);
    const qint32 close = line.indexOf(QLatin1Char(']'));
    if (close < 0) {
        return false;
    }
    name = line.mid(1, close - 1);
    return true;
}

qint32 ClassIniFile::FindSection(const QString& section) const {
    QString name;
    for (qint32 i = FindNextSectionIndex(0); i >= 0; i = FindNextSectionIndex(i + 1)) {
        if (ReadSectionName(i, name) && SameName(name, section)) {
            return i;
        }
    }
    return -1;
}

bool ClassIniFile::FindSectionRange(const QString& section, qint32& start, qint32& end) const {
    const qint32 header = FindSection(section);
    if (header < 0) {
        return false;
    }
    start = header + 1;
    const qint32 next = FindNextSectionIndex(start);
    end = next >= 0 ? next - 1 : static_cast<qint32>(pasIniFileContent.size()) - 1;
    return true;
}

bool ClassIniFile::CheckNoComment(const QString& line) const {
    return !line.startsWith(psCommentChar);
}

bool ClassIniFile::ReadKeyName(qint32 index, QString& name) const {
    return ReadLineKeyName(pasIniFileContent.at(index), name);
}

// Splits at the first "=", as ReadValue does: "a = b=c" has the key "a" and the value "b=c".
// Comment lines, lines without "=" and lines with nothing before it are no keys and leave name as
// it was.
bool ClassIniFile::ReadLineKeyName(const QString& line, QString& name) const {
    if (!CheckNoComment(line)) {
        return false;
    }
    const qint32 equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return false;
    }
    const QString key = line.left(equals).trimmed();
    if (key.isEmpty()) {
        return false;
    }
    name = key;
    return true;
}

bool ClassIniFile::ReadValue(qint32 index, QString& value) const {
    const QString& line = pasIniFileContent.at(index);
    const qint32 equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return false;
    }
    const QString text = line.mid(equals + 1).trimmed();
    // An empty value counts as none, so GetValue returns its default for "key=" just as for a
    // missing line.
    if (text.isEmpty()) {
        return false;
    }
    value = text;
    return true;
}

// Expects a trimmed key, since the names read from the lines are trimmed. The check of start
// covers a section whose header is the last line, and the end is cut to the list.
qint32 ClassIniFile::FindKeyInRange(const QString& key, qint32 start, qint32 end) const {
    const qint32 last = static_cast<qint32>(pasIniFileContent.size()) - 1;
    if (last < 0 || key.isEmpty() || start < 0 || start > last) {
        return -1;
    }
    QString name;
    for (qint32 i = start; i <= qMin(end, last); ++i) {
        if (ReadKeyName(i, name) && SameName(name, key)) {
            return i;
        }
    }
    return -1;
}

// ---- Reading ---------------------------------------------------------------------------------

QString ClassIniFile::GetValue(const QString& section, const QString& key,
                               const QString& defaultValue) const {
    qint32 start = -1;
    qint32 end = -1;
    if (!FindSectionRange(section, start, end)) {
        return defaultValue;
    }
    const qint32 line = FindKeyInRange(key.trimmed(), start, end);
    QString value;
    if (line < 0 || !ReadValue(line, value)) {
        return defaultValue;
    }
    return value;
}

// Returns one entry per key line, repeated keys included, but each with the value of the first:
// "a=1" and "a=2" give two entries with the value 1. If the first line has no value, the later
// ones get an empty value too.
QList<ClassIniFile::StructKeyValue> ClassIniFile::GetSectionValues(const QString& section) const {
    QList<StructKeyValue> entries;
    qint32 start = -1;
    qint32 end = -1;
    if (!FindSectionRange(section, start, end)) {
        return entries;
    }
    // The value of each key's first line, as GetValue finds it.
    QHash<QString, QString> firstValues;
    QString name;
    for (qint32 i = start; i <= end; ++i) {
        if (!ReadKeyName(i, name)) {
            continue;
        }
        const QString folded = FoldedName(name);
        auto first = firstValues.constFind(folded);
        if (first == firstValues.constEnd()) {
            QString value;
            ReadValue(i, value);
            first = firstValues.insert(folded, value);
        }
        entries.append({name, first.value()});
    }
    return entries;
}

// Serves as the hash key where SameName would need a scan per name, so both have to treat the same
// names as equal. Each code point folds to exactly one, which keeps the length.
QString ClassIniFile::FoldedName(const QString& name) {
    // Code point by code point, as the letter-case blind comparison of names folds them.
    QList<uint> points = name.toUcs4();
    for (uint& point : points) {
        point = QChar::toCaseFolded(static_cast<char32_t>(point));
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

// Call it first with continueWalk false, then with true until it returns false. The end resets the
// position, so one more call with true begins again at the first section.
bool ClassIniFile::GetNextSection(QString& section, bool continueWalk) {
    if (!continueWalk) {
        piGetNextSectionIndex = 0;
    }
    const qint32 header = piGetNextSectionIndex < pasIniFileContent.size()
                              ? FindNextSectionIndex(piGetNextSectionIndex)
                              : -1;
    QString name;
    if (header < 0 || !ReadSectionName(header, name)) {
        piGetNextSectionIndex = 0;
        return false;
    }
    piGetNextSectionIndex = header + 1;
    section = name;
    return true;
}

bool ClassIniFile::GetNextKey(const QString& section, QString& key, bool continueWalk) {
    // A call for another section than the remembered one starts a new walk, even with continueWalk
    // true.
    if (!continueWalk || !SameName(section, psGetNextKeySection)) {
        qint32 start = -1;
        qint32 end = -1;
        if (FindSectionRange(section, start, end)) {
            piGetNextKeyIndex = start;
            piGetNextKeySectionStartIndex = start;
            piGetNextKeySectionEndIndex = end;
            psGetNextKeySection = section;
        } else {
            // An unknown section is remembered as no walk at all; the check of the index below
            // then returns false.
            piGetNextKeyIndex = -1;
            piGetNextKeySectionStartIndex = -1;
            piGetNextKeySectionEndIndex = -1;
            psGetNextKeySection.clear();
        }
    }
    const qint32 last = static_cast<qint32>(pasIniFileContent.size()) - 1;
    if (piGetNextKeyIndex < 0 || piGetNextKeyIndex > last) {
        return false;
    }
    // The remembered end may lie past lines removed during the walk.
    const qint32 end = qMin(piGetNextKeySectionEndIndex, last);
    QString name;
    for (qint32 i = piGetNextKeyIndex; i <= end; ++i) {
        if (ReadKeyName(i, name)) {
            key = name;
            piGetNextKeyIndex = i + 1;
            return true;
        }
    }
    return false;
}

// True when the last load met a file that it could not read. The lines held are then not that
// file's, and a save to it would replace contents nobody has seen.
bool ClassIniFile::CheckIniFileUnread() const {
    return pfIniFileUnread;
}

QString ClassIniFile::GetIniFilePath() const {
    if (!pfIniFileLoaded || pfiIniFile.filePath().isEmpty()) {
        return QString();
    }
    return NativePath(pfiIniFile.filePath());
}

QString ClassIniFile::GetIniContent() const {
    return pasIniFileContent.join(csLineEnd);
}

// ---- Changing --------------------------------------------------------------------------------

bool ClassIniFile::SetValue(const QString& section, const QString& key, const QString& value,
                            bool create) {
    return SetValues(section, {{key, value}}, create);
}

// Returns true only if a line was added or differs from before, so setting a value to what it
// already is gives false. With create false, existing keys are changed and the others passed over.
// Control characters in names and values become blanks, which keeps one entry from spreading over
// several lines.
bool ClassIniFile::SetValues(const QString& section, const QList<StructKeyValue>& values,
                             bool create) {
    const QString sectionName = SingleLine(section);
    const auto keyName = [](const StructKeyValue& entry) {
        return SingleLine(entry.psKey).trimmed();
    };
    const auto newLine = [](const QString& name, const StructKeyValue& entry) {
        return name + QLatin1Char('=') + SingleLine(entry.psValue).trimmed();
    };
    bool changed = false;
    // Shared by both loops: an entry already written along with its new section is not handled a
    // second time below.
    qsizetype next = 0;
    qint32 start = -1;
    qint32 end = -1;
    // A missing section is appended with the next key; a header that does not read back as the
    // section is missed again by the next key.
    while (!FindSectionRange(sectionName, start, end)) {
        // Entries without a key are skipped before the section is appended, so a list holding
        // nothing else creates no empty section.
        while (next < values.size() && keyName(values[next]).isEmpty()) {
            next++;
        }
        if (!create || next == values.size()) {
            return changed;
        }
        pasIniFileContent.append(QString());
        pasIniFileContent.append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        pasIniFileContent.append(newLine(keyName(values[next]), values[next]));
        changed = true;
        next++;
    }
    // The first line of each key: its index in the file, or ~index in added.
    QHash<QString, qint32> lines;
    QString name;
    for (qint32 i = start; i <= end; ++i) {
        if (ReadKeyName(i, name)) {
            const QString folded = FoldedName(name);
            // Keeps the first line of a repeated key, the one GetValue reads; changing a later one
            // would have no effect on lookups.
            if (!lines.contains(folded)) {
                lines.insert(folded, i);
            }
        }
    }
    // New lines are gathered here and inserted at the end in one go, so the indexes in the hash
    // stay valid throughout the loop.
    QStringList added;
    for (; next < values.size(); next++) {
        const QString key = keyName(values[next]);
        if (key.isEmpty()) {
            continue;
        }
        const QString line = newLine(key, values[next]);
        const auto found = lines.constFind(FoldedName(key));
        if (found != lines.constEnd()) {
            // File lines are stored as 0 and above, added ones as their complement: the first
            // added line has ~0 = -1, the second ~1 = -2, and ~(-2) leads back to 1. So a key
            // given twice in values updates its own new line and is not added again.
            QString& target =
                found.value() >= 0 ? pasIniFileContent[found.value()] : added[~found.value()];
            changed = changed || target != line;
            target = line;
        } else if (create) {
            // The new line may read as another key than the one given (a key holding "=").
            if (ReadLineKeyName(line, name) && !lines.contains(FoldedName(name))) {
                lines.insert(FoldedName(name), ~static_cast<qint32>(added.size()));
            }
            added.append(line);
        }
    }
    if (added.isEmpty()) {
        return changed;
    }
    // Below the section's last line, so trailing blank and comment lines stay above it.
    const qint32 position = end < start ? start : end + 1;
    QStringList content = pasIniFileContent.mid(0, position);
    content += added;
    content += pasIniFileContent.mid(position);
    pasIniFileContent = std::move(content);
    return true;
}

bool ClassIniFile::DeleteKey(const QString& section, const QString& key) {
    return DeleteKeys(section, {key}) > 0;
}

// Each mention of a key removes one line, counted from the top of the section: naming "a" twice
// removes its first two lines, naming it once leaves a second line that GetValue finds from then
// on. Returns the number of lines removed.
qint32 ClassIniFile::DeleteKeys(const QString& section, const QStringList& keys) {
    qint32 start = -1;
    qint32 end = -1;
    if (!FindSectionRange(section, start, end)) {
        return 0;
    }
    // The lines still to remove of each key.
    QHash<QString, qint32> wanted;
    for (const QString& key : keys) {
        const QString name = key.trimmed();
        if (!name.isEmpty()) {
            wanted[FoldedName(name)]++;
        }
    }
    if (wanted.isEmpty()) {
        return 0;
    }
    qint32 removed = 0;
    QStringList kept;
    kept.reserve(pasIniFileContent.size());
    QString name;
    // Runs over the whole file and copies what stays, so start and end keep referring to the
    // unchanged list during the loop.
    for (qint32 i = 0; i < pasIniFileContent.size(); ++i) {
        if (i >= start && i <= end && ReadKeyName(i, name)) {
            const auto found = wanted.find(FoldedName(name));
            if (found != wanted.end() && found.value() > 0) {
                found.value()--;
                removed++;
                continue;
            }
        }
        kept.append(pasIniFileContent.at(i));
    }
    if (removed > 0) {
        pasIniFileContent = std::move(kept);
    }
    return removed;
}

// ---- Saving ----------------------------------------------------------------------------------

bool ClassIniFile::SaveIniFile(QString& path, const QFileInfo& target) {
    const QString sentence =
        QStringLiteral("Die Konfigurationsdatei konnte nicht gespeichert werden.");
    const bool userFile = target.filePath().isEmpty();
    const QString folder = ModuleConfig::UserConfigFolderPath();
    const QString filePath = userFile ? ModuleConfig::UserConfigFilePath() : target.filePath();
    path = NativePath(filePath);
    if (userFile) {
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
        if (error) {
            DebugOutIOError(QStringLiteral("SaveIniFile"), sentence, path, QFileDevice::OpenError,
                            QString::fromStdString(error.message()));
            return false;
        }
    }
    // Output is UTF-8 with a mark whatever encoding the file was read in. The mark keeps
    // DecodeIniText from trying Windows-1252 on the next load, and DeleteUTF8BOM takes it off
    // again.
    const QByteArray bytes = cmbUTF8ByteOrderMark + GetIniContent().toUtf8();

    QFileDevice::FileError error = QFileDevice::NoError;
    QString message;
    if (!ModuleFile::SaveAtomic(
            filePath, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }, error,
            message)) {
        DebugOutIOError(QStringLiteral("SaveIniFile"), sentence, path, error, message);
        return false;
    }
    return true;
}

// Writes one failure as four debug lines under the same source name. The number is a
// QFileDevice::FileError value, also where the cause is the size bound, the encoding or the
// folder; the message then tells which.
void ClassIniFile::DebugOutIOError(const QString& method, const QString& sentence,
                                   const QString& path, qint32 errorNumber,
                                   const QString& message) const {
    const QString source = QStringLiteral("ClassIniFile.") + method;
    ClassDebug::DebugOut(source + QStringLiteral(": ") + sentence, EnumDebug::Err, piInstanceID);
    ClassDebug::DebugOut(source + QLatin1Char('>') + path + QLatin1Char('<'), EnumDebug::Err,
                         piInstanceID);
    ClassDebug::DebugOut(source + QStringLiteral(": IOException.ErrorNumber: ") +
                             QString::number(errorNumber),
                         EnumDebug::Err, piInstanceID);
    ClassDebug::DebugOut(source + QStringLiteral(": IOException.Message: ") + message,
                         EnumDebug::Err, piInstanceID);
}
