#pragma once
// The search window that bookbrow and frmreaderbrw are made of.

#include "forms/WorkingWindow.h"

#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>

class DataControl;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class RecordsetModel;

// A size rule result never below zero: a window smaller than the rule allows shows no grid.
int NonNegativeTwips(double twips);

// Sizes the grid to the window's outer size less the margins, in twips. Returns the grid's new
// size in twips, or nothing while the window is minimised (the grid keeps its size then).
std::optional<QSize> FitGridToWindow(const QWidget *form, QTableView *grid, int widthMargin,
                                     int heightMargin);

// An editable combo box that shows a prompt, not one of its entries, until one is chosen.
QComboBox *PromptCombo(const QString &name, const QString &prompt, const QStringList &entries,
                       QWidget *parent);

// A grid bound to a hidden data control, a search on one chosen column and a sort of the rows held.
class SearchForm : public WorkingWindow {
    Q_OBJECT
  public:
    struct Texts {
        QString objectName;
        QString caption;
        QString searchFrame;
        QString searchButton;
        QString searchPrompt;  // the initial text of Combo1, not one of its entries
        QStringList searchColumns;
        QStringList sortColumns;
        QString table;  // the first record source
    };
    using SearchCommand = std::function<void(DataControl &, const QString &column, const QString &text)>;

    // The hidden data control's own size, in twips; only its position follows the grid.
    static constexpr int DataControlWidth = 3300;
    static constexpr int DataControlHeight = 330;

    SearchForm(const Texts &texts, SearchCommand search, QWidget *parent);

    QGroupBox *Frame1;
    QLineEdit *Text1;
    QComboBox *Combo1;
    QPushButton *Command1;
    QGroupBox *Frame2;
    QRadioButton *Option1;
    QRadioButton *Option2;
    QComboBox *Combo2;
    QPushButton *Command2;
    QTableView *dg;
    DataControl *Adodc1;

    // Where the hidden data control stands, in twips: centred under the grid.
    QRect dataControlPlace() const { return dataControlPlace_; }

    // Binding the grid opens the record source; a failure leaves the grid empty.
    void Form_Load() override;

  public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();
    void Form_Resize();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    QRect dataControlPlace_{0, 0, DataControlWidth, DataControlHeight};
    QStringList sortColumns_;
    SearchCommand search_;
    RecordsetModel *model_;
};
