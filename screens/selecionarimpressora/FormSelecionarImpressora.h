#pragma once

#include "app/MDAppForm.h"

#include <memory>

class QListWidgetItem;

namespace Ui {
class TFormSelecionarImpressora;
}

// Printer choice: lists the terminal's printers with the current choice selected; a tap on a
// printer makes it the chosen printer (ParamGlobal.ImpressoraPallet) and closes, back closes
// without changing the choice. By keyboard: the list has the focus, Up and Down mark a
// printer, Enter chooses it, Esc goes back. Opened by the production screens as an
// auxiliary screen.
class TFormSelecionarImpressora : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormSelecionarImpressora(QWidget *parent = nullptr);
    ~TFormSelecionarImpressora() override;

    void FormShow() override;

    // Tall enough for a gloved finger.
    static constexpr int kItemHeight = 48;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lboImpressorasItemClick(QListWidgetItem *item);
    void btnVoltarClick();

    std::unique_ptr<Ui::TFormSelecionarImpressora> ui;
};
