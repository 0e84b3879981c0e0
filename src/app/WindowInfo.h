// The about box: the program's title, version, build date and build tool beside their captions.
#pragma once

#include "foundation/InterfaceLanguageWindow.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <atomic>

class ClassControlList;
class QLabel;
class QPushButton;

class WindowInfo : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT

public:
    // Design size of the client area and its bounds.
    static constexpr QSize cszClient{550, 200};
    static constexpr QSize cszClientMax{900, 400};

    // parent: the window it is opened over, or nullptr.
    explicit WindowInfo(QWidget* parent = nullptr);
    ~WindowInfo() override;
    WindowInfo(const WindowInfo&) = delete;
    WindowInfo& operator=(const WindowInfo&) = delete;

    // "major.minor.patch (nonRelease) stage wordSize-Bit", the stage as its word in the current
    // language.
    static QString VersionText(qint32 major, qint32 minor, qint32 patch, qint32 nonRelease,
                               qint32 stage, qint32 wordSize);
    // The year without leading zeros, month and day with two digits: "2017-02-09".
    static QString DateText(const QDate& date);
    // The seven values, each followed by a line end.
    static QString DataText();

    QPushButton* btnOk() const { return poBtnOk; }
    QLabel* lblInfo() const { return poLblInfo; }
    QLabel* lblData() const { return poLblData; }
    QWidget* Client() const { return poClient; }

    void btnOk_Action();

    void SetLanguageSurface() override;
    void SetLanguageMenu() override {}

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void Event_Open();

    qint32 piInstanceID = 0;
    QString psLanguage;
    QWidget* poClient = nullptr;
    ClassControlList* poControls = nullptr;
    QPushButton* poBtnOk = nullptr;
    QLabel* poLblInfo = nullptr;
    QLabel* poLblData = nullptr;
};
