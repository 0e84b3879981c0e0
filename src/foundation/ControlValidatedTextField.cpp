// Common ground of the validated text fields: key filter, text check, colours and Valid.
#include "foundation/ControlValidatedTextField.h"

#include <QKeyEvent>
#include <QPalette>
#include <QShowEvent>

namespace {

constexpr char16_t kcDeleteCode = 127;
constexpr char16_t kcFirstPrintable = 32;
constexpr char16_t kcAcceptedFrom = 200;
constexpr char16_t kcAcceptedTo = 211;

} // namespace

ControlValidatedTextField::ControlValidatedTextField(QWidget* parent) : QLineEdit(parent) {
    // The normal colours are those of the palette until the field opens, so that a text set
    // before that never turns the field black.
    pclrBackColor = palette().color(QPalette::Base);
    pclrTextColor = palette().color(QPalette::Text);
    connect(this, &QLineEdit::textChanged, this, &ControlValidatedTextField::Event_TextChange);
}

bool ControlValidatedTextField::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && FilterKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

bool ControlValidatedTextField::FilterKey(const QKeyEvent* event) {
    QString key = event->text();
    // A chord with Ctrl (Ctrl+V ...) is a control key, whatever text the platform gives it.
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const char16_t code = key.isEmpty() || chord ? 0 : key.at(0).unicode();
    const bool accepted = code < kcFirstPrintable || code == kcDeleteCode ||
                          (code >= u'0' && code <= u'9') || (AcceptsDot() && code == u'.') ||
                          (code >= kcAcceptedFrom && code <= kcAcceptedTo);
    if (!accepted && AcceptsDot() && code == u',') {
        const qint32 caret = cursorPosition();
        setText(text() + QLatin1Char('.'));
        setCursorPosition(caret);
        key = QStringLiteral(".");
    } else if (!accepted) {
        emit KeyRejected(key);
        return true;
    }
    bool consume = false;
    emit KeyDown(key, &consume);
    return consume;
}

void ControlValidatedTextField::Event_TextChange() {
    const QString trimmed = text().trimmed();
    if (CheckChars(trimmed)) {
        psCurrentInput = trimmed;
        pfValid = CheckValid(trimmed);
        pfShowsNotValid = !pfValid && !trimmed.isEmpty();
        if (pfShowsNotValid) {
            SetColors(BackColorNotValid, TextColorNotValid);
        } else {
            SetColors(pclrBackColor, pclrTextColor);
        }
    }
    if (psCurrentInput != text()) {
        const qint32 caret = cursorPosition();
        setText(psCurrentInput);
        setCursorPosition(caret);
    }
    emit TextChange();
}

void ControlValidatedTextField::SetColors(const QColor& back, const QColor& text) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, back);
    colours.setColor(QPalette::Text, text);
    setPalette(colours);
}

void ControlValidatedTextField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (pfOpened) {
        return;
    }
    pfOpened = true;
    emit Open();
    // While the colours for invalid text are shown, the normal ones stay as they were.
    if (!pfShowsNotValid) {
        pclrBackColor = palette().color(QPalette::Base);
        pclrTextColor = palette().color(QPalette::Text);
    }
}
