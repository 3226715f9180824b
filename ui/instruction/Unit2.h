#pragma once

#include <QDialog>

class QEvent;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QShowEvent;

namespace kestrovan {

// The instruction window: the user guide in an editable text box and two links to the author.
// It is created once and only hidden when closed, so the text, the user's edits, the scroll
// position and the place on screen last until the program ends.
class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);

    // Shows the window modally and returns when the user closes it. The nested event loop keeps
    // every timer of the program running meanwhile.
    int ShowModal();

    // Opens the author's web site in the browser; the outcome is the desktop's business.
    void Label2Click();
    // Starts a message to the author in the user's mail program.
    void Label4Click();

    // The guide as the program carries it in the UI language, without the final line break.
    static QString InstructionText();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetUpFrame();
    void CreateLabels();
    void CreateMemo();
    QLabel* CreateLabel(const QRect& place, const QString& text, int pixelSize, bool bold,
                        const QColor& colour);
    QLabel* pressedLink_ = nullptr;  // the link the left button went down on, if any
};

}  // namespace kestrovan
