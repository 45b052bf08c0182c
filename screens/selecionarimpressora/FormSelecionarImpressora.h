#pragma once

#include "app/MDAppForm.h"

#include <memory>

class QListWidgetItem;

namespace Ui {
class TFormSelecionarImpressora;
}

// Printer choice: lists the terminal's printers with the current choice selected; a tap on a
// printer makes it the chosen printer (ParamGlobal.ImpressoraPallet) and closes, back closes
// without changing the choice. Opened by the production screens as an auxiliary screen.
class TFormSelecionarImpressora : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormSelecionarImpressora(QWidget *parent = nullptr);
    ~TFormSelecionarImpressora() override;

    void FormShow() override;

    static constexpr int kItemHeight = 30;

private:
    void lboImpressorasItemClick(QListWidgetItem *item);
    void btnVoltarClick();

    std::unique_ptr<Ui::TFormSelecionarImpressora> ui;
};
