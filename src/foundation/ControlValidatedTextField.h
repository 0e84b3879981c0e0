// Common ground of the validated text fields: key filter, text check, colours and Valid.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>

class QKeyEvent;
class QShowEvent;

class ControlValidatedTextField : public QLineEdit {
    Q_OBJECT

public:
    // The outcome of the last text change.
    bool Valid() const { return pfValid; }

    // Colours while the text breaks the rule; they take effect at the next text change.
    QColor BackColorNotValid = QColor(0xFF, 0xD5, 0xD5);
    QColor TextColorNotValid = QColor(0x00, 0x00, 0x00);

signals:
    // An accepted key, before it is inserted; set *consume to keep the field from inserting it.
    // Keys without a character (arrows, Home ...) come as an empty text.
    void KeyDown(const QString& key, bool* consume);
    // At the end of every text-change handling, also after a restore.
    void TextChange();
    // When the field is first shown, before it remembers its normal colours.
    void Open();
    // A refused key, which is swallowed.
    void KeyRejected(const QString& key);

protected:
    explicit ControlValidatedTextField(QWidget* parent);

    // The character rule: only texts that pass it stay in the field.
    virtual bool CheckChars(const QString& text) const = 0;
    // The validity rule for a trimmed text that passed the character rule.
    virtual bool CheckValid(const QString& text) const = 0;
    // The address field also lets "." through and turns "," into a "." at the end.
    virtual bool AcceptsDot() const { return false; }

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // True when the key is consumed: refused, or consumed by the window's KeyDown.
    bool FilterKey(const QKeyEvent* event);
    void Event_TextChange();
    void SetColors(const QColor& back, const QColor& text);

    QString psCurrentInput;
    QColor pclrBackColor;
    QColor pclrTextColor;
    bool pfValid = false;
    bool pfShowsNotValid = false;
    bool pfOpened = false;
};
