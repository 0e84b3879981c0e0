// The log window: numbered, time-stamped lines written from any thread, shown once a second.
#pragma once

#include "foundation/InterfaceLanguageWindow.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <mutex>

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class WindowLog : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT

public:
    explicit WindowLog(QWidget* parent = nullptr);
    ~WindowLog() override;
    WindowLog(const WindowLog&) = delete;
    WindowLog& operator=(const WindowLog&) = delete;

    // Callable from any thread: number, time-stamp and queue one line for the next flush.
    void Write(const QString& text);
    void Error(const QString& text);
    void Line();

    // UI thread only.
    void Clear();
    void Stop();
    void Copy();
    void Save();
    void CloseNow();
    void SetLanguageSurface() override;
    void SetLanguageMenu() override {}

    // Moves the pending lines into the display; runs on every tick of timLog.
    void WriteTimer();

    QPlainTextEdit* txtLog() const { return poTxtLog; }
    QLabel* lblLog() const { return poLblLog; }
    QPushButton* btnStop() const { return poBtnStop; }
    QPushButton* btnCopy() const { return poBtnCopy; }
    QPushButton* btnSave() const { return poBtnSave; }
    QPushButton* btnClear() const { return poBtnClear; }
    QPushButton* btnClose() const { return poBtnClose; }
    QTimer* timLog() const { return poTimLog; }

    // Number of the last line numbered; changed only under the pending-lines mutex.
    std::atomic<qint32> piRow{0};

    // Language texts; set on the UI thread under the pending-lines mutex.
    QString psClearLogMessage;
    QString psActionStop;
    QString psActionLog;
    QString psLogSaved;
    QString psErrorMessage;

    static constexpr qint32 ciDisplayLimit = 1000;
    static constexpr qint32 ciFlushPeriod = 1000;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void Layout();
    void SetParameter();
    void AutoSave(bool on);
    bool SaveLog(const QString& file);
    QString NumberedLine(qint32 row, const QString& text) const;
    QString ResourceText(const QString& key, const QString& germanDefault) const;
    void InstanceCounterDebugOut() {}

    std::atomic<bool> pfLog{true};
    bool pfClose = false;
    qint32 piInstanceID = 0;
    QStringList pasLog;
    std::mutex poLogMutex; // guards piRow's increment, pasLog and the texts Write reads
    QString psLogFilePath;
    bool pfLogAutoSave = false;
    QString psLanguage;

    QPlainTextEdit* poTxtLog = nullptr;
    QLabel* poLblLog = nullptr;
    QPushButton* poBtnStop = nullptr;
    QPushButton* poBtnCopy = nullptr;
    QPushButton* poBtnSave = nullptr;
    QPushButton* poBtnClear = nullptr;
    QPushButton* poBtnClose = nullptr;
    QTimer* poTimLog = nullptr;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
};
