#pragma once

#include "app/MDAppForm.h"
#include "app/forms/ProductionScreens.h"

#include "app/forms/SavedState.h"

#include <QDate>
#include <functional>
#include <memory>
#include <vector>

class QCalendarWidget;
class QKeyEvent;
struct TAcessoServidor;
class TContextoProducao;
class TFDMemTable;
class TLinkPropertyToField;
class TMenuItem;

namespace Ui {
class TFormProducaoServidor;
class TFormProducaoLogin;
class TFormProducaoMenu;
class TFormProducaoMenuDesktop;
class TFormProducaoCalendario;
}

// The main window: server page, login, module menu (a full page on a handheld, a
// column beside the open screen on a desktop), programming date, and the saved
// state of server settings, user, line, process and printer between runs.
//
// Only the page shown first is built at start-up: every page is an empty widget in the tab
// control until it is first shown or its controls are first needed. A page gets its style
// sheet before its controls exist, so each control is styled once, as it is created.
class TFormProducao : public TMDAppForm
{
    Q_OBJECT
public:
    static constexpr const char *kProductName = "Talvessa";

    TFormProducao();
    ~TFormProducao() override;

    // Start-up choices, made before the window is created. The folder holds the
    // saved state (the user's home folder when empty); the server and port fill the
    // server page on a first run only.
    static void SetStateDirectory(const QString &directory);
    static void SetFirstRunServer(const QString &server, const QString &port);
    static QString StateFilePath();

    TContextoProducao &Contexto() const { return *FContexto; }

    void btnServerClick();
    void lbAlterarServidorClick();
    void btnLoginClick();
    void TabControlClientChange();
    void lbiLinhaClick();
    void lbiProcessoClick();
    void lbiDataClick();
    void calCalendarioDateSelected(const QDate &date);
    void btnVoltarClick();
    void edtDataProgramacaoChange(const QDate &date);
    void AbreModulo(TModuloProducao modulo);
    // Keys of the menu pages (both layouts): the digit of a module, L line, P process, D
    // date; Esc leaves the calendar. On the desktop only while the focus is not in the
    // screen open beside the menu.
    void FormKeyUp(QKeyEvent *event);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The pages, built on first use.
    Ui::TFormProducaoServidor &Servidor();
    Ui::TFormProducaoLogin &Login();
    Ui::TFormProducaoMenu &Menu();
    Ui::TFormProducaoMenuDesktop &MenuDesktop();
    // The calendar page's calendar (a costly widget most sessions never show).
    QCalendarWidget *Calendario();
    void ConstroiPagina(QWidget *page);
    // Builds the page first when it is not yet.
    void MostraPagina(QWidget *page);
    // The items of the production modules, made from the table of modules after a menu's
    // "Produção" header; the handheld's show their key.
    void CriaItensDosModulos(QWidget *groupHeader, bool comTecla);
    // Detail texts of the line and process items, kept equal to the tables' current rows.
    void LigaDetalhes(TMenuItem *linha, TMenuItem *processo);
    // The programming date on whichever menu is built.
    void MostraDataProgramacao();

    TAcessoServidor AcessoDigitado() const;
    void LeEstadoSalvo();
    void AplicaEstado(const TProducaoSavedState &state);
    TProducaoSavedState EstadoAtual() const;
    void FormSaveState();
    void FechaTelaAberta();
    void TeclaDoMenu(const QString &key);
    void AbrePesquisa(TFDMemTable &table, const QString &field, const QString &title);
    // Closes the open screen and goes on; a screen that would leave something behind has the
    // operator asked first, and stays open on No.
    void FechaTelaAbertaEntao(std::function<void()> seguir);
    void MostraMenu();
    void AjustaGaveta();

    QWidget *tbServidor;
    QWidget *tbMainPage;
    QWidget *tbMenu;
    QWidget *tbMenuDesktop;
    QWidget *tbCalendario;
    std::unique_ptr<Ui::TFormProducaoServidor> FServidor;
    std::unique_ptr<Ui::TFormProducaoLogin> FLogin;
    std::unique_ptr<Ui::TFormProducaoMenu> FMenu;
    std::unique_ptr<Ui::TFormProducaoMenuDesktop> FMenuDesktop;
    std::unique_ptr<Ui::TFormProducaoCalendario> FCalendarioPagina;
    QWidget *LayoutContainerDesktop = nullptr;
    QCalendarWidget *FCalendario = nullptr;
    // The fields of the pages not built yet, as read from the saved state.
    TProducaoSavedState FEstadoLido;
    std::unique_ptr<TContextoProducao> FContexto;
    std::vector<std::unique_ptr<TLinkPropertyToField>> FDetalhes;
};

extern TFormProducao *FormProducao;
