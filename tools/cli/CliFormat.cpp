// tp-cli format: what the edit-field formatting makes of a typed text, so support
// can check a mask without opening the screen.

#include "tools/cli/CliCommand.h"

#include "util/Format.h"

#include <QTextStream>

namespace {
int formatText(const CliContext &context)
{
    QTextStream err(stderr);
    if (context.args.size() < 2 || context.args.size() > 3) {
        QStringList nomes;
        for (int i = 0; i <= static_cast<int>(TFormato::Numerico); ++i)
            nomes << NomeFormato(static_cast<TFormato>(i));
        err << "uso: tp-cli format FORMATO TEXTO [EXTRA]\nformatos: " << nomes.join(QLatin1String(", ")) << "\n";
        return 2;
    }
    const std::optional<TFormato> formato = FormatoPorNome(context.args[0]);
    if (!formato) {
        err << "tp-cli: formato desconhecido: " << context.args[0] << "\n";
        return 2;
    }
    const QString extra = context.args.value(2);
    // The number of decimals becomes a pattern of that many zeros: keep it sane.
    if (*formato == TFormato::Numerico && extra.toInt() > 30) {
        err << "tp-cli: número de casas decimais acima de 30: " << extra << "\n";
        return 2;
    }
    QTextStream(stdout) << TextoFormatado(context.args[1], *formato, extra) << "\n";
    return 0;
}

const CliCommand format("format", "format FORMATO TEXTO [EXTRA] mostra o texto formatado (ex.: format CPF 12345678901)",
                        formatText);
} // namespace
