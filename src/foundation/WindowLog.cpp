// The log window: numbered, time-stamped lines written from any thread, shown once a second.
#include "foundation/WindowLog.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleFile.h"
#include "foundation/ModuleLanguage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

// Collects log lines from any thread and shows them in a window. Writers number a line and append
// it to pasLog under poLogMutex; a timer on the UI thread takes the whole queue and adds it to the
// text box, so writers never touch a widget. The text box is also the source for copying and
// saving, which means pending lines must be flushed before a save. Closing normally just hides the
// window, and only a final close may save the log and stops the timer.
const QString ksAppTitlePrefix = QStringLiteral("Zelvo Bildschirmkopie - ");
const QString ksLineEnd = QStringLiteral("\n");
const QString ksFixedFont = QStringLiteral("Courier New");
constexpr qint32 kiSeparatorLength = 60;
constexpr qint32 kiTextPixelSize = 12;

// The system's long time format (with seconds), without the time zone.
const QString& LongTimeFormat() {
    // Built once, on the first call, and the language guarantees this is done by one thread even
    // when several write at once. "h:mm:ss AP t" becomes "h:mm:ss AP", as a QTime has no time zone
    // to show.
    static const QString format = QLocale::system()
                                      .timeFormat(QLocale::LongFormat)
                                      .remove(QRegularExpression(QStringLiteral("\\s*t+")))
                                      .trimmed();
    return format;
}

} // namespace

WindowLog::WindowLog(QWidget* parent) : QWidget(parent, Qt::Window) {
    pcInstanceCounter++;
    // The highest number only ever rises, so an ID is not given out again after a window is
    // destroyed.
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
    CreateControls();

    // Open
    ClassDebug::pfWindowLog = false;
    // Needs the controls from CreateControls, and must come before the Write below, which uses the
    // psClearLogMessage set here.
    SetLanguageSurface();
    SetParameter();
    Write(psClearLogMessage);
}

WindowLog::~WindowLog() {
    WindowLog* self = this;
    // Clears the global pointer only if it still names this window, so a newer log window stays
    // registered. The exchange needs a variable it may overwrite, hence self.
    ModuleApp::pwndLog.compare_exchange_strong(self, nullptr);
    pcInstanceCounter--;
}

void WindowLog::CreateControls() {
    setWindowTitle(ksAppTitlePrefix + QStringLiteral("Log"));
    // For a window not yet shown, Qt holds the resize event back, so resizeEvent does not call
    // Layout before the controls exist.
    resize(640, 320);
    setMinimumSize(320, 70);
    setMaximumSize(32000, 32000);

    QFont font = QApplication::font();
    font.setPixelSize(kiTextPixelSize);
    setFont(font);

    poLblLog = new QLabel(QStringLiteral("Log:"), this);
    poTxtLog = new QPlainTextEdit(this);
    poTxtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without this, each flush would add to an undo history that nobody needs.
    poTxtLog->setUndoRedoEnabled(false);
    // Tab moves on to the buttons; the log holds no tabs of its own.
    poTxtLog->setTabChangesFocus(true);
    poTxtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    poTxtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = poTxtLog->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    poTxtLog->setPalette(palette);

    poBtnStop = new QPushButton(QStringLiteral("Sto&ppen"), this);
    poBtnCopy = new QPushButton(QStringLiteral("&Kopieren"), this);
    poBtnSave = new QPushButton(QStringLiteral("&Speichern"), this);
    poBtnClear = new QPushButton(QStringLiteral("&Löschen"), this);
    poBtnClose = new QPushButton(QStringLiteral("Schließen"), this);
    setTabOrder(poTxtLog, poBtnStop);
    setTabOrder(poBtnStop, poBtnCopy);
    setTabOrder(poBtnCopy, poBtnSave);
    setTabOrder(poBtnSave, poBtnClear);
    setTabOrder(poBtnClear, poBtnClose);
    // Layout uses every control, so it may only run once all of them are created.
    Layout();

    connect(poBtnStop, &QPushButton::clicked, this, &WindowLog::Stop);
    connect(poBtnCopy, &QPushButton::clicked, this, &WindowLog::Copy);
    connect(poBtnSave, &QPushButton::clicked, this, &WindowLog::Save);
    connect(poBtnClear, &QPushButton::clicked, this, &WindowLog::Clear);
    connect(poBtnClose, &QPushButton::clicked, this, &QWidget::close);

    poTimLog = new QTimer(this);
    poTimLog->setInterval(ciFlushPeriod);
    connect(poTimLog, &QTimer::timeout, this, &WindowLog::WriteTimer);
    // Runs from construction on, whether or not the window is visible, so the queue is emptied
    // while it is hidden too.
    poTimLog->start();
}

// The label and buttons take a fixed column of 140 pixels; a window 640 wide leaves 500 for the
// text, and the minimum width of 320 leaves 180.
void WindowLog::Layout() {
    poLblLog->setGeometry(20, 14, 100, 20);
    poBtnStop->setGeometry(20, 40, 100, 22);
    poBtnCopy->setGeometry(20, 72, 100, 22);
    poBtnSave->setGeometry(20, 104, 100, 22);
    poBtnClear->setGeometry(20, 136, 100, 22);
    poBtnClose->setGeometry(20, 168, 100, 22);
    // The text grows with the window on all four sides.
    poTxtLog->setGeometry(140, 0, width() - 140, height());
}

void WindowLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

// Row 7 gives "0007[time] text"; from 10000 on the number just gets wider. The text is added by
// concatenation and not through arg, so a "%1" in it stays as written. The line brings its own
// line end, which lets WriteTimer join lines with nothing between them.
QString WindowLog::NumberedLine(qint32 row, const QString& text) const {
    return QStringLiteral("%1[").arg(row, 4, 10, QLatin1Char('0')) +
           QTime::currentTime().toString(LongTimeFormat()) + QStringLiteral("] ") + text +
           ksLineEnd;
}

void WindowLog::Write(const QString& text) {
    // While logging is stopped a line is dropped, not queued, and uses up no number.
    if (!pfLog) {
        return;
    }
    // Numbering and appending share one lock, so the order in the queue matches the numbers.
    std::lock_guard<std::mutex> lock(poLogMutex);
    pasLog.append(NumberedLine(++piRow, text));
}

void WindowLog::Error(const QString& text) {
    QString word;
    {
        // The word is copied in a block of its own because Write locks the same mutex, which is
        // not recursive; holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(poLogMutex);
        word = psErrorMessage;
    }
    Write(word + QStringLiteral(" - ") + text);
}

void WindowLog::Line() {
    Write(QString(kiSeparatorLength, QLatin1Char('-')));
}

void WindowLog::WriteTimer() {
    // Lines queued before a stop stay in pasLog and appear once logging goes on.
    if (!pfLog) {
        return;
    }
    // A separate cursor leaves the user's own selection in the text box from being replaced by the
    // new lines.
    QTextCursor end(poTxtLog->document());
    end.movePosition(QTextCursor::End);
    // Every line ends in a line break, so the number of the last, empty block equals the number of
    // lines: 1000 lines stay, 1001 are cleared. The test comes before the new lines are added, so
    // one flush may pass the limit until the next tick.
    if (end.blockNumber() > ciDisplayLimit) {
        // Clear locks poLogMutex itself and so must stay outside the block below.
        Clear();
        QString note;
        {
            std::lock_guard<std::mutex> lock(poLogMutex);
            note = NumberedLine(++piRow, psClearLogMessage);
        }
        // Inserted directly and not through Write, which would place the note behind the lines
        // already waiting.
        end.insertText(note);
    }
    QStringList taken;
    {
        std::lock_guard<std::mutex> lock(poLogMutex);
        // The swap is all that happens under the lock; the slow insertion then runs without
        // holding up writers, and each line is taken exactly once.
        taken.swap(pasLog);
    }
    if (taken.isEmpty()) {
        return;
    }
    end.insertText(taken.join(QString()));
    if (isVisible()) {
        poTxtLog->verticalScrollBar()->setValue(poTxtLog->verticalScrollBar()->maximum());
    }
}

// Empties the display and restarts the numbering, but leaves pasLog alone: lines already queued
// keep their numbers and appear with the next flush.
void WindowLog::Clear() {
    poTxtLog->clear();
    std::lock_guard<std::mutex> lock(poLogMutex);
    piRow = 0;
}

void WindowLog::Stop() {
    pfLog = !pfLog;
    // The button names what the next click does. The texts are read without the lock because they
    // are changed on this thread only.
    poBtnStop->setText(pfLog ? psActionStop : psActionLog);
}

void WindowLog::Copy() {
    const QTextCursor selection = poTxtLog->textCursor();
    // Going through the selection's fragment gives ordinary line breaks; selectedText would return
    // paragraph separators instead.
    ModuleDialog::Dialog().SetClipboardText(
        selection.hasSelection() ? selection.selection().toPlainText() : poTxtLog->toPlainText());
}

void WindowLog::Save() {
    SaveLog(ModuleDialog::Dialog().SaveFileName(this, QString(), windowTitle(),
                                                ModuleDialog::FileType(QStringLiteral("Text"),
                                                                       QStringLiteral("Text"),
                                                                       QStringLiteral(".txt"))));
}

bool WindowLog::SaveLog(const QString& file) {
    if (file.isEmpty()) {
        ClassDebug::DebugOut(
            QStringLiteral("WindowLog.SaveLog: Die Datei für die Log-Ausgaben ist Nil."),
            EnumDebug::Err, piInstanceID);
        return false;
    }
    QString text = poTxtLog->toPlainText();
    // All line ends are first brought to "\n"; turning "\n" into "\r\n" directly would make
    // "\r\r\n" of an existing pair.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'))
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The leading three bytes are the UTF-8 byte order mark, which tells text editors how to read
    // the umlauts.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    QFileDevice::FileError error = QFileDevice::NoError;
    QString message;
    if (ModuleFile::SaveAtomic(
            file, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }, error,
            message)) {
        return true;
    }
    const QString path = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    const QString failure =
        QStringLiteral("Die Log-Ausgaben konnten nicht gespeichert werden >") + path + '<';
    ClassDebug::DebugOut(QStringLiteral("WindowLog.SaveLog: ") + failure, EnumDebug::Err,
                         piInstanceID);
    Error(failure);
    return false;
}

void WindowLog::AutoSave(bool on) {
    if (!on) {
        return;
    }
    const QString name = windowTitle() + QLatin1Char('_') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QStringLiteral(".txt");
    const QString folder = psLogFilePath.isEmpty() ? QDir::tempPath() : psLogFilePath;
    const QFileInfo folderInfo(folder);
    // A relative path is refused, since its meaning would depend on the current directory of the
    // process.
    if (!folderInfo.isAbsolute() || !folderInfo.isDir()) {
        const QString failure = QStringLiteral("Die Datei für die Log-Ausgaben ist Nil, Path >") +
                                psLogFilePath + QStringLiteral("< File >") + name +
                                QLatin1Char('<');
        ClassDebug::DebugOut(QStringLiteral("WindowLog.AutoSave: ") + failure, EnumDebug::Err,
                             piInstanceID);
        Error(failure);
        return;
    }
    // SaveLog writes what the text box holds, so the waiting lines have to be moved there first.
    WriteTimer();
    SaveLog(QDir(folder).filePath(name));
}

QString WindowLog::ResourceText(const QString& key, const QString& germanDefault) const {
    return ModuleLanguage::Text(QStringLiteral("WindowLog"), key, germanDefault);
}

void WindowLog::SetParameter() {
    psLogFilePath =
        ModuleLanguage::ResourceValue(QStringLiteral("Log"), QStringLiteral("Path"), QString());
    // Only the exact text "1" switches saving on; "true" or an absent entry leaves it off.
    pfLogAutoSave = ModuleLanguage::ResourceValue(QStringLiteral("Log"), QStringLiteral("AutoSave"),
                                                  QStringLiteral("0")) == QStringLiteral("1");
}

void WindowLog::SetLanguageSurface() {
    // Remembered so that event can tell when the program's language has changed.
    psLanguage = ModuleApp::psUserLanguage;
    setWindowTitle(ksAppTitlePrefix + ResourceText(QStringLiteral("WindowTitle"), "Log"));
    poBtnClear->setText(ResourceText(QStringLiteral("btnClear"), QStringLiteral("&Löschen")));
    poBtnClose->setText(ResourceText(QStringLiteral("btnClose"), QStringLiteral("Schließen")));
    poBtnCopy->setText(ResourceText(QStringLiteral("btnCopy"), QStringLiteral("&Kopieren")));
    poBtnSave->setText(ResourceText(QStringLiteral("btnSave"), QStringLiteral("&Speichern")));
    const QString actionStop =
        ResourceText(QStringLiteral("btnStopStop"), QStringLiteral("Sto&ppen"));
    const QString actionLog = ResourceText(QStringLiteral("btnStopLog"), QStringLiteral("L&oggen"));
    // Uses the local texts, as the members still hold the previous language at this point.
    poBtnStop->setText(pfLog ? actionStop : actionLog);
    poLblLog->setText(ResourceText(QStringLiteral("lblLog"), QStringLiteral("Log:")));
    const QString fontName = ResourceText(QStringLiteral("txtLogFont"), ksFixedFont);
    // The default name stands for the system's own fixed-width font; any other name is taken
    // literally, and the style hint below steers the fallback if that font is absent.
    QFont font = fontName == ksFixedFont ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                         : QFont(fontName);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(kiTextPixelSize);
    poTxtLog->setFont(font);
    const QString logSaved =
        ResourceText(QStringLiteral("psLogSaved"), QStringLiteral("Log gespeichert:"));
    const QString errorMessage =
        ResourceText(QStringLiteral("psErrorMessage"), QStringLiteral("Fehler"));
    const QString clearLogMessage =
        ResourceText(QStringLiteral("psClearLogMessage"),
                     QStringLiteral("Die Anzeige wird nach %1% Zeilen gelöscht."));
    const qsizetype placeholder = clearLogMessage.indexOf(QStringLiteral("%1%"));

    // Error may read psErrorMessage from another thread, so the members change under the lock. All
    // lookups are done before it, which keeps the lock short.
    std::lock_guard<std::mutex> lock(poLogMutex);
    psActionStop = actionStop;
    psActionLog = actionLog;
    psLogSaved = logSaved;
    psErrorMessage = errorMessage;
    // Puts 1000 in place of the three characters "%1%"; a translation without them is used as it
    // stands.
    psClearLogMessage =
        placeholder < 0
            ? clearLogMessage
            : QString(clearLogMessage).replace(placeholder, 3, QString::number(ciDisplayLimit));
}

void WindowLog::CloseNow() {
    // Must be set before close, because closeEvent would otherwise only hide the window.
    pfClose = true;
    close();
}

void WindowLog::closeEvent(QCloseEvent* event) {
    // Every other top-level window counts, shown or hidden.
    bool otherWindow = false;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        otherWindow = otherWindow || (widget != this && (widget->windowType() == Qt::Window ||
                                                         widget->windowType() == Qt::Dialog));
    }
    // With no other window left, hiding this one would leave the program without any, so the close
    // becomes final.
    if (!otherWindow) {
        pfClose = true;
    }
    if (!pfClose) {
        // The window, its text and the running timer all stay, so logging carries on in the
        // background.
        hide();
        event->ignore();
        return;
    }
    ClassDebug::pfWindowLog = false;
    AutoSave(pfLogAutoSave);
    poTimLog->stop();
    event->accept();
}

bool WindowLog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // A changed language is picked up when the window is next activated; "DE" and "de" count
        // as the same.
        if (psLanguage.compare(ModuleApp::psUserLanguage, Qt::CaseInsensitive) != 0) {
            SetLanguageSurface();
        }
        poTxtLog->viewport()->update();
    }
    return QWidget::event(event);
}

void WindowLog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Takes the same path as a click, so closeEvent decides between hiding and closing.
        poBtnClose->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
