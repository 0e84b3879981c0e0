// The platform's dialogs and clipboard behind ModuleDialog's interface.
#include "foundation/ModuleDialog.h"

#include "foundation/ModuleLanguage.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A question whose buttons all act: Escape and the close box leave it with no button clicked,
// where a plain message box would click its escape button or refuse to close without one.
class ClassQuestionBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Cancel is the platform's key for Escape. reject() ends exec() without a click, so
        // clickedButton() stays null, which Question turns into -1.
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    // Skips QMessageBox's own handler, which ignores the close when it finds no escape button;
    // QDialog's handler rejects the dialog, the same end as Escape.
    void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

// The switch has no default branch, so a compiler that checks enum coverage can report a value
// added later; None and a number outside the enum both end at NoIcon.
QMessageBox::Icon ToQtIcon(ModuleDialog::EnumMessageIcon icon) {
    switch (icon) {
    case ModuleDialog::EnumMessageIcon::Information:
        return QMessageBox::Information;
    case ModuleDialog::EnumMessageIcon::Question:
        return QMessageBox::Question;
    case ModuleDialog::EnumMessageIcon::Warning:
        return QMessageBox::Warning;
    case ModuleDialog::EnumMessageIcon::Critical:
        return QMessageBox::Critical;
    case ModuleDialog::EnumMessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

class ClassQtDialog final : public ModuleDialog::InterfaceDialog {
public:
    void MessageBox(QWidget* parent, const QString& title, const QString& text,
                    ModuleDialog::EnumMessageIcon icon) override {
        // A plain box is enough here: with OK as its single button, Escape and the close box count
        // as OK, and no answer is returned.
        QMessageBox box(ToQtIcon(icon), title, text, QMessageBox::Ok, parent);
        box.exec();
    }

    qint32 Question(QWidget* parent, const QString& title, const QString& text,
                    const QStringList& buttons, ModuleDialog::EnumMessageIcon icon) override {
        // Starts with no standard button. If buttons is empty, Qt supplies an OK button of its
        // own; it is not in added, so pressing it gives -1 as well.
        ClassQuestionBox box(ToQtIcon(icon), title, text, QMessageBox::NoButton, parent);
        // Holds the buttons in caption order, because the position in this list is the answer. The
        // box owns the buttons, the list just points to them.
        QList<QAbstractButton*> added;
        for (const QString& caption : buttons) {
            // One role for all captions keeps Qt from picking one of several as the reject button
            // by its role. Two equal captions still give different answers, since the buttons are
            // told apart by pointer.
            added.append(box.addButton(caption, QMessageBox::ActionRole));
        }
        if (!added.isEmpty()) {
            // Enter presses the first caption. The cast holds because addButton with a caption
            // creates a QPushButton; the guard is needed because first() must not be called on an
            // empty list.
            box.setDefaultButton(static_cast<QPushButton*>(added.first()));
        }
        box.exec();
        // With the captions "Yes" and "No", a click on "No" gives 1; a null clickedButton() is not
        // in the list, and indexOf answers -1.
        return static_cast<qint32>(added.indexOf(box.clickedButton()));
    }

    QString SaveFileName(QWidget* parent, const QString& title, const QString& suggestedName,
                         const ModuleDialog::StructFileType& type) override {
        return QFileDialog::getSaveFileName(parent, title, suggestedName,
                                            ModuleDialog::FileFilter(type));
    }

    QString OpenFileName(QWidget* parent, const QString& title,
                         const ModuleDialog::StructFileType& type) override {
        return QFileDialog::getOpenFileName(parent, title, QString(),
                                            ModuleDialog::FileFilter(type));
    }

    QString SelectFolder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title);
    }

    void SetClipboardText(const QString& text) override {
        // Sets the ordinary clipboard; the separate mouse selection of X11 keeps its contents.
        QGuiApplication::clipboard()->setText(text);
    }

    void SetClipboardImage(const QImage& image) override {
        QGuiApplication::clipboard()->setImage(image);
    }
};

// Not owned: whoever sets it keeps the object alive until it is replaced or reset to nullptr. It
// has no lock, which fits the rule that dialogs are used on the UI thread only.
ModuleDialog::InterfaceDialog* gpoDialogOverride = nullptr;

} // namespace

namespace ModuleDialog {

// The platform object is built on the first call, even while an override is set, and lives until
// the program ends. Fetch the reference afresh for each use: one kept across SetDialog still
// points to the former dialogs.
InterfaceDialog& Dialog() {
    static ClassQtDialog qtDialog;
    return gpoDialogOverride != nullptr ? *gpoDialogOverride : qtDialog;
}

void SetDialog(InterfaceDialog* dialog) {
    gpoDialogOverride = dialog;
}

StructFileType FileType(const QString& key, const QString& germanName, const QString& extension) {
    // The name is looked up now, so a stored file type keeps its old language after a switch;
    // build it again for each dialog.
    return {ModuleLanguage::Text(QStringLiteral("FileTypes"), key, germanName), extension};
}

QString FileFilter(const StructFileType& type) {
    // The extension must bring its own dot: ".txt" gives the pattern *.txt, while "txt" would give
    // *txt.
    return type.psName + QStringLiteral(" (*") + type.psExtension + QLatin1Char(')');
}

} // namespace ModuleDialog
