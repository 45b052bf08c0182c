/*
 * Builds the placeholder page. It sets up the generated UI and adds a larger grey style for the
 * message to the common page style. The back button closes the form.
 */
#include "app/forms/FormModuloIndisponivel.h"
#include "ui_FormModuloIndisponivel.h"

#include "app/FormsStyle.h"

TFormModuloIndisponivel::TFormModuloIndisponivel() : ui(std::make_unique<Ui::TFormModuloIndisponivel>())
{
    SetUpPages(*ui);
    ui->tbMain->setStyleSheet(FormsStyle::Page() +
                              QStringLiteral("QLabel#lblMensagem { font-size: 18pt; color: #546e7a; }"));
    Liga(ui->btnVoltar, &QPushButton::clicked, [this] { CloseForm(); });
}

TFormModuloIndisponivel::~TFormModuloIndisponivel() = default;

void TFormModuloIndisponivel::SetTitle(const QString &title) { ui->lblTitulo->setText(title); }
