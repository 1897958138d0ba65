#pragma once

#include <QWidget>

class GridView;
class QLabel;
class QPushButton;
class QSplitter;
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
    GridView *cxGrid1;
    QLabel *Label2;
    QPushButton *Button1;
    GridView *cxGrid2;
    QLabel *Label3;
    GridView *cxGrid3;
    QLabel *Label4;
    QPushButton *Button2;
    GridView *cxGrid4;
    QSplitter *splitterGrids; // between the four grids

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
    void buildLayout();
    // Heights of the grids for the window's height: as designed where it
    // allows, else the warranties first, every grid showing rows.
    void splitGrids();
    // The designed size, or the screen's room where that is smaller.
    void fitToScreen();
    int gridChrome(GridView *g) const;
    int gridRowHeight() const;
    void commitEditors();

    QString m_layoutUser; // whose layouts the grids show
};

extern TfrmVarnok *frmVarnok;
