#pragma once

#include "app/MDAppForm.h"

#include <memory>

namespace Ui {
class TFormModuloIndisponivel;
}

// Stands in for a production screen that this build does not have yet: shows the
// module's title, says it is not available, and goes back like any screen.
class TFormModuloIndisponivel : public TMDAppForm
{
    Q_OBJECT
public:
    TFormModuloIndisponivel();
    ~TFormModuloIndisponivel() override;

    void SetTitle(const QString &title);

private:
    std::unique_ptr<Ui::TFormModuloIndisponivel> ui;
};
