#pragma once

#include <QWidget>

class CountLine;
class GridStack;
class GridView;
class QLabel;
class QLineEdit;
class UnitCheckDialog;
class QPushButton;
class QSplitter;
class QTabWidget;
class WarrantyDataSets;

// The warranty register: four stacked grids over the linked warranty data
// sets, the article picker, documents and the spreadsheet export.
class TfrmVarnok : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmVarnok(QWidget *parent = nullptr);

    QLabel *Label1;
    QPushButton *ButtonCauta;
    QPushButton *Button3;
    QLabel *LabelUltimFisier;
    QLabel *LabelPathSaveFile;
    // "Verifica articol": an articol typed or scanned (Enter ends it);
    // Ctrl+K puts the cursor there.
    QLineEdit *EditVerificaArticol;
    // "Tipareste": the list and the warranty sheet, previewed or as PDF.
    QPushButton *ButtonTipareste;
    UnitCheckDialog *unitCheck; // the answer, read-only
    GridView *cxGrid1;
    CountLine *countLine; // on the warranties' navigator bar
    QLabel *Label2;
    QPushButton *Button1;
    GridView *cxGrid2;
    QLabel *Label3;
    GridView *cxGrid3;
    QLabel *Label4;
    QPushButton *Button2;
    GridView *cxGrid4;
    QSplitter *splitterGrids; // between the grids' panes
    // The three details as tabs in one pane, used on a screen where the
    // stacked grids cannot give the warranties 8 rows (a laptop at 150%).
    QTabWidget *tabDetails;
    bool detailsTabbed() const;
    // Brings the grid into sight (its tab forward) and gives it the keyboard.
    void showGrid(GridView *grid);
    // Moves the separator below the pane with the keyboard (above it, for
    // the last pane) by that many rows, up when negative.
    void moveSplitter(int rows);

    WarrantyDataSets *data;

    void FormCreate();
    void FormShow();
    void ButtonCautaClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void LabelPathSaveFileClick();
    void cxGrid1DBTableView1articolPropertiesButtonClick();
    void cxGrid2continut_docPropertiesButtonClick();
    void cxGrid4continut_docPropertiesButtonClick();
    void EditVerificaArticolEnter();
    void TiparesteListaClick(bool pdf);
    void FisaGarantieiClick(bool pdf);
    // Makes the unit's warranty the current one, opening or re-reading the
    // list when it is not there yet and clearing filters that hide it.
    void showWarranty(const QString &articol);

    // Hands open cell editors' text to their rows and posts what was typed
    // in any of the four grids; false (the error shown) when a post failed.
    bool saveEdits();

    // The grids' layouts, the window's size and place and the splitters as
    // the signed-in user left them: read at the first showing for that
    // user, written when the window or the program closes.
    void restoreLayouts();
    void saveLayouts();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTopBar();
    void buildUnitCheck();
    void buildPrintMenu();
    void buildWarrantiesGrid();
    void buildDetailGrids();
    void buildLayout();
    void setKeyboardOrder();
    // The designed size, or the screen's room where that is smaller.
    void fitToScreen();
    void commitEditors();
    void fitTopBar();

    QString m_layoutUser; // whose layouts the grids show
    GridStack *m_stack = nullptr;
    QWidget *m_top = nullptr; // the bar above the grids
};

extern TfrmVarnok *frmVarnok;
