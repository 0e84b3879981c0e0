// The about box: the program's title, version, build date and build tool beside their captions.
#include "app/WindowInfo.h"

#include "BuildInfo.h"
#include "app/App.h"
#include "app/ModuleApp.h"
#include "foundation/ClassControlList.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleString.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// Builds a small dialog from two multi-line labels, captions on the left and values on the right,
// with an OK button and a menu bar. The constructor runs Layout, CreateControls and Event_Open in
// turn; the last one fills in the texts through SetLanguageSurface, which also serves later
// language changes. The window remembers the language of its texts and compares it whenever it is
// activated. Closing it also deletes it.
const QString ksWindowClass = QStringLiteral("WindowInfo");
const QString ksTitlePrefix = QStringLiteral("Zelvo Bildschirmkopie - ");
const QString ksLineEnd = QStringLiteral("\n");
constexpr qint32 kiTextPixelSize = 12;
// The contact rows name the project; it publishes no personal address.
const QString ksAuthor = QStringLiteral("Zelvo Bildschirmkopie");
const QString ksAuthorMail = QStringLiteral("-");
const QString ksAuthorWebsite = QStringLiteral("-");

// The captions of the seven rows: key and German default.
const QList<std::pair<QString, QString>> kaCaptions = {
    {QStringLiteral("lblInfoProgram"), QStringLiteral("Programm:")},
    {QStringLiteral("lblInfoVersion"), QStringLiteral("Version:")},
    {QStringLiteral("lblInfoCreated"), QStringLiteral("Erstellt am:")},
    {QStringLiteral("lblInfoCompiler"), QStringLiteral("Erstellt mit:")},
    {QStringLiteral("lblInfoAuthor"), QStringLiteral("Autor:")},
    {QStringLiteral("lblInfoMail"), QStringLiteral("E-Mail:")},
    {QStringLiteral("lblInfoWebsite"), QStringLiteral("Webseite:")},
};

QString Text(const QString& key, const QString& germanDefault) {
    return ModuleLanguage::Text(ksWindowClass, key, germanDefault);
}

} // namespace

// The order of the three calls matters: Layout creates poClient, the parent of the controls, and
// Event_Open writes into labels that CreateControls has made.
WindowInfo::WindowInfo(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    // Closing deletes the object, so it has to be created with new, as ShowDialogInfo does.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    Event_Open();
}

WindowInfo::~WindowInfo() {
    pcInstanceCounter--;
}

void WindowInfo::Layout() {
    setWindowTitle(ksTitlePrefix + QStringLiteral("Info"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    QFont font = QApplication::font();
    // Pixels, not points: the labels sit in fixed pixel rectangles, and a point size would grow
    // with the screen's DPI.
    font.setPixelSize(kiTextPixelSize);
    setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QMenuBar* bar = ModuleApp::CreateMenuBar(this);
    layout->setMenuBar(bar);
    poClient = new QWidget(this);
    poClient->setObjectName(QStringLiteral("Client"));
    poClient->resize(cszClient);
    poClient->setMinimumSize(cszClient);
    poClient->setMaximumSize(cszClientMax);
    layout->addWidget(poClient);
    // The client area has its design size below the menu bar before anyone places the window.
    resize(cszClient.width(), cszClient.height() + bar->sizeHint().height());
}

void WindowInfo::CreateControls() {
    poControls = new ClassControlList(poClient);
    // The rectangles are laid out for the design size of 550 x 200: the button ends at 450 + 80 =
    // 530 and 158 + 22 = 180, which leaves 20 pixels to the right and below, and the value label
    // ends at 130 + 400 = 530 as well.
    poBtnOk = new QPushButton(QStringLiteral("OK"), poClient);
    poControls->Add(poBtnOk, QStringLiteral("btnOk"), QRect(450, 158, 80, 22),
                    {false, false, true, true});
    poLblInfo = new QLabel(poClient);
    poLblInfo->setAlignment(Qt::AlignRight | Qt::AlignTop);
    poControls->Add(poLblInfo, QStringLiteral("lblInfo"), QRect(20, 14, 100, 132),
                    {true, true, false, true});
    poLblData = new QLabel(poClient);
    poLblData->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    poControls->Add(poLblData, QStringLiteral("lblData"), QRect(130, 14, 400, 132),
                    {true, true, true, true});
    for (QLabel* label : {poLblInfo, poLblData}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // Each row is one line in both labels; a wrapped line in one of them would push its later
        // rows out of step with the other.
        label->setWordWrap(false);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    // Placeholder rows "1." to "7."; Event_Open replaces them before the constructor ends.
    QStringList numbers;
    for (qint32 row = 1; row <= kaCaptions.size(); row++) {
        numbers.append(QString::number(row) + QLatin1Char('.'));
    }
    poLblData->setText(numbers.join(ksLineEnd));
    poBtnOk->setDefault(true);
    poBtnOk->setFocus();
    const QPointer<WindowInfo> self(this);
    connect(poBtnOk, &QPushButton::clicked, this, [self] {
        if (self != nullptr) {
            self->btnOk_Action();
        }
    });
}

void WindowInfo::Event_Open() {
    // Display scaling stays off (ModuleApp::pfDPIAware), so the design layout stands as built.
    // The value column comes with the texts, as its stage word follows the language.
    SetLanguageSurface();
}

// For 2, 5, 3, 7 and a word size of 64 the result is "2.5.3 (7) ", the stage word and " 64-Bit".
// The word is joined on after the numbers are filled in, so a percent sign in a translation is not
// taken for a placeholder. The stage code itself is the default text.
QString WindowInfo::VersionText(qint32 major, qint32 minor, qint32 patch, qint32 nonRelease,
                                qint32 stage, qint32 wordSize) {
    // The key of the stage's text is "Stage" followed by the design's word ("StageDevelopment").
    const QString word = ModuleString::StageCode(stage);
    return QStringLiteral("%1.%2.%3 (%4) ").arg(major).arg(minor).arg(patch).arg(nonRelease) +
           Text(QStringLiteral("Stage") + word, word) + QStringLiteral(" %1-Bit").arg(wordSize);
}

// The year is joined on as a plain number because the format "yyyy" would pad the year 985 to
// "0985".
QString WindowInfo::DateText(const QDate& date) {
    return QString::number(date.year()) + date.toString(QStringLiteral("-MM-dd"));
}

// The rows have to stay in the order of kaCaptions, as nothing but the line position ties a value
// to its caption. The closing line end matches the one SetLanguageSurface puts after each caption,
// so both labels hold the same number of lines.
QString WindowInfo::DataText() {
    const QStringList rows = {
        QStringLiteral("Zelvo Bildschirmkopie"),
        VersionText(BuildInfo::ciVersionMajor, BuildInfo::ciVersionMinor, BuildInfo::ciVersionPatch,
                    BuildInfo::ciVersionNonRelease, BuildInfo::ciReleaseStage, QSysInfo::WordSize),
        DateText(App::BuildDate().date()),
        QString::fromUtf8(BuildInfo::csCompiler),
        ksAuthor,
        ksAuthorMail,
        ksAuthorWebsite,
    };
    return rows.join(ksLineEnd) + ksLineEnd;
}

void WindowInfo::SetLanguageSurface() {
    // Noted on each refresh; event() would otherwise refresh the texts at every activation after a
    // language change.
    psLanguage = ModuleApp::psUserLanguage;
    setWindowTitle(ksTitlePrefix + Text(QStringLiteral("WindowTitle"), QStringLiteral("Info")));
    poBtnOk->setText(Text(QStringLiteral("btnOK"), QStringLiteral("OK")));
    poLblData->setText(DataText());
    QString captions;
    for (const auto& [key, germanDefault] : kaCaptions) {
        captions += Text(key, germanDefault) + ksLineEnd;
    }
    poLblInfo->setText(captions);
}

void WindowInfo::btnOk_Action() {
    close();
}

// Catches a language change that did not reach this window through SetLanguage. The event goes on
// to QWidget in either case.
bool WindowInfo::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && ModuleApp::LanguageChanged(psLanguage)) {
        SetLanguageSurface();
    }
    return QWidget::event(event);
}

// QDialog handles these keys by itself, but this is a plain QWidget, where setDefault alone does
// not make Enter press the button. Going through click() takes the same path as the mouse.
void WindowInfo::keyPressEvent(QKeyEvent* event) {
    // The OK button is both the default and the cancel button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        poBtnOk->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
