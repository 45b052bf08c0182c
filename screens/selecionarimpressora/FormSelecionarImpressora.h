#pragma once

#include "app/MDAppForm.h"

#include <functional>
#include <memory>

class QListWidgetItem;

namespace Ui {
class TFormSelecionarImpressora;
}

// Printer choice: lists the terminal's printers with the current choice selected; a tap on a
// printer makes it the chosen printer (ParamGlobal.ImpressoraPallet) and closes, back closes
// without changing the choice. By keyboard: the list has the focus, Up and Down mark a
// printer, Enter chooses it, Esc goes back. Opened by the production screens as an
// auxiliary screen, with Abre.
class TFormSelecionarImpressora : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormSelecionarImpressora(QWidget *parent = nullptr);
    ~TFormSelecionarImpressora() override;

    void FormShow() override;

    // Opens the choice where `tela` shows its auxiliary screens; `depois` runs on `tela` once
    // it has closed, a printer chosen or not.
    static TFormSelecionarImpressora *Abre(TMDAppForm &tela, std::function<void()> depois = {});

    // Tall enough for a gloved finger.
    static constexpr int kItemHeight = 48;

Q_SIGNALS:
    // The choice has closed; `chosen` when a printer was chosen.
    void closed(bool chosen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lboImpressorasItemClick(QListWidgetItem *item);
    void btnVoltarClick();
    void Leave(bool chosen);

    std::unique_ptr<Ui::TFormSelecionarImpressora> ui;
    bool m_open = false;
};
