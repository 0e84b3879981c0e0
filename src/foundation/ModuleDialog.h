// Message boxes, questions, file and folder dialogs and the clipboard behind one replaceable
// interface.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace ModuleDialog {

enum class EnumMessageIcon : qint32 {
    None = 0,
    Information = 1,
    Question = 2,
    Warning = 3,
    Critical = 4,
};

// A file type of a file dialog's filter, e.g. {"Text", ".txt"}.
struct StructFileType {
    QString psName;
    QString psExtension;
};

// Everything the program asks the user or puts on the clipboard. Called on the UI thread only.
class InterfaceDialog {
public:
    virtual ~InterfaceDialog() = default;

    // Modal message box with one OK button; an empty title leaves the title bar empty.
    virtual void MessageBox(QWidget* parent, const QString& title, const QString& text,
                            EnumMessageIcon icon) = 0;

    // Modal question with the given button captions, left to right. Returns the index of the
    // button pressed, or -1 when the dialog was closed any other way (close box, Escape).
    virtual qint32 Question(QWidget* parent, const QString& title, const QString& text,
                            const QStringList& buttons, EnumMessageIcon icon) = 0;

    // Save-file dialog filtered by type, proposing suggestedName (a bare name or a path).
    // Returns the chosen absolute path, or an empty text when the user cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& title,
                                 const QString& suggestedName, const StructFileType& type) = 0;

    // Open-file dialog filtered by type. Returns the chosen absolute path, or empty on cancel.
    virtual QString OpenFileName(QWidget* parent, const QString& title,
                                 const StructFileType& type) = 0;

    // Folder chooser. Returns the chosen absolute folder path, or empty on cancel.
    virtual QString SelectFolder(QWidget* parent, const QString& title) = 0;

    // Replace the clipboard's contents with a text or a picture.
    virtual void SetClipboardText(const QString& text) = 0;
    virtual void SetClipboardImage(const QImage& image) = 0;
};

// The dialogs in use: the one set by SetDialog, otherwise the platform's dialogs.
InterfaceDialog& Dialog();

// Replaces the dialogs (tests pass a scripted fake); nullptr restores the platform's dialogs.
void SetDialog(InterfaceDialog* dialog);

// A file type whose name is the text of key in the current language's section "FileTypes", with
// the German name as default.
StructFileType FileType(const QString& key, const QString& germanName, const QString& extension);

// The filter text of a file dialog for type, e.g. "Text (*.txt)".
QString FileFilter(const StructFileType& type);

} // namespace ModuleDialog
