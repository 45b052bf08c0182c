#pragma once

#include "app/MDAppForm.h"
#include "app/forms/ProductionScreens.h"

#include <QDate>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCalendarWidget;
class QKeyEvent;
struct TAcessoServidor;
class TContextoProducao;
class TFDMemTable;
class TLinkPropertyToField;
struct TProducaoSavedState;

namespace Ui {
class TFormProducao;
}

// The main window: server page, login, module menu (a full page on a handheld, a
// column beside the open screen on a desktop), programming date, and the saved
// state of server settings, user, line, process and printer between runs.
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
    void LigaControles();
    TAcessoServidor AcessoDigitado() const;
    void LigaDetalhes();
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
    // Gives a page its style sheet the first time it is shown.
    void EstilizaPagina(QWidget *page);
    // The calendar page's calendar, built the first time the page opens: it is among the
    // costliest widgets of the window, and most sessions never open it.
    QCalendarWidget *Calendario();

    std::unique_ptr<Ui::TFormProducao> ui;
    std::unique_ptr<TContextoProducao> FContexto;
    std::vector<std::unique_ptr<TLinkPropertyToField>> FDetalhes;
    QCalendarWidget *FCalendario = nullptr;
    std::map<QWidget *, std::function<void()>> FEstilosPendentes;
};

extern TFormProducao *FormProducao;
