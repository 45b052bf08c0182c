-- Pre-labels of pre-weighing set aside as samples by lot control, the separation lots they
-- belong to, and the box labels ("Testeira") generated from pre-labels.
--
-- A pre-label's barcode (ETIQUETA) carries its id in characters 10 to 19:
-- '200' || product (6 digits) || id (10 digits). Lot dates are days from the server's today.
--
--   880001 sample, not collected            2000110010000880001
--   880002 sample, collected by OPERADOR     2000110010000880002
--   880003 sample, collected, box TST880003  2000110010000880003
--   880004 sample of yesterday's lot         2000110020000880004
--   880005 not a sample                      2000110010000880005

CREATE TABLE IF NOT EXISTS LOTE_SEPARACAO (
    ID_LOTE_SEPARACAO      NUMERIC PRIMARY KEY NOT NULL,
    ETIQUETA_LOTE          TEXT NOT NULL,
    DIA_LOTE               INTEGER NOT NULL,  -- production date of the lot, days from today
    QTDE_MAXIMA_KG_LOTE    NUMERIC,
    QTDE_CAIXA_COLETA_LOTE NUMERIC
);

INSERT INTO LOTE_SEPARACAO VALUES
    (4401, 'LT4401', 0, 1200, 2),
    (4402, 'LT4402', -1, 1200, 2);

CREATE TABLE IF NOT EXISTS PRE_ETIQUETA (
    ID_PRE_ETIQUETA          NUMERIC PRIMARY KEY NOT NULL,
    USUARIO_CRIACAO          TEXT,
    DATA_CRIACAO             DATETIME,
    SEQUENCIAL_PRODUTO       NUMERIC,
    ID_FAMILIA_RENDIMENTO    NUMERIC,
    ID_LINHA_PRODUCAO        NUMERIC,
    ID_TABELA_PCP            NUMERIC,
    PESO_LIQUIDO             DECIMAL(12,3),
    TARA                     DECIMAL(12,3),
    PECAS                    NUMERIC,
    ID_LOTE_SEPARACAO        NUMERIC,
    SEQUENCIA_ETIQUETA       NUMERIC,
    AMOSTRA                  TEXT,
    AMOSTRA_AUTOMATICA       TEXT,
    USER_SEPARACAO_AMOSTRA   TEXT,
    DATA_SEPARACAO_AMOSTRA   DATETIME,
    DATA_COLETA_AMOSTRA      DATETIME,
    USUARIO_COLETA_AMOSTRA   TEXT,
    DATA_CANCELAMENTO_COLETA DATETIME,
    USER_CANCELAMENTO_COLETA TEXT
);

INSERT INTO PRE_ETIQUETA (ID_PRE_ETIQUETA, USUARIO_CRIACAO, DATA_CRIACAO, SEQUENCIAL_PRODUTO, ID_FAMILIA_RENDIMENTO,
                          ID_LINHA_PRODUCAO, ID_TABELA_PCP, PESO_LIQUIDO, TARA, PECAS, ID_LOTE_SEPARACAO,
                          SEQUENCIA_ETIQUETA, AMOSTRA, AMOSTRA_AUTOMATICA, USER_SEPARACAO_AMOSTRA,
                          DATA_SEPARACAO_AMOSTRA, DATA_COLETA_AMOSTRA, USUARIO_COLETA_AMOSTRA,
                          DATA_CANCELAMENTO_COLETA, USER_CANCELAMENTO_COLETA) VALUES
    (880001, 'OPERADOR', datetime('now', 'localtime', 'start of day', '+6 hours'), 11001, 10, 2, 501, 18.250, 0.450, 1,
     4401, 3, 'S', 'N', 'QUALIDADE', datetime('now', 'localtime', 'start of day', '+6 hours', '+20 minutes'),
     NULL, NULL, NULL, NULL),
    (880002, 'OPERADOR', datetime('now', 'localtime', 'start of day', '+6 hours', '+5 minutes'), 11001, 10, 2, 501, 19.100,
     0.450, 1, 4401, 4, 'S', 'S', 'QUALIDADE', datetime('now', 'localtime', 'start of day', '+6 hours', '+20 minutes'),
     datetime('now', 'localtime', 'start of day', '+7 hours', '+5 minutes', '+9 seconds'), 'OPERADOR', NULL, NULL),
    (880003, 'OPERADOR', datetime('now', 'localtime', 'start of day', '+6 hours', '+10 minutes'), 11001, 10, 2, 501, 17.800,
     0.450, 1, 4401, 5, 'S', 'N', 'QUALIDADE', datetime('now', 'localtime', 'start of day', '+6 hours', '+20 minutes'),
     datetime('now', 'localtime', 'start of day', '+7 hours', '+30 minutes'), 'OPERADOR', NULL, NULL),
    (880004, 'OPERADOR', datetime('now', 'localtime', 'start of day', '-1 day', '+6 hours'), 11002, 10, 2, 502, 21.300,
     0.450, 1, 4402, 1, 'S', 'N', 'QUALIDADE', datetime('now', 'localtime', 'start of day', '-1 day', '+7 hours'),
     datetime('now', 'localtime', 'start of day', '-1 day', '+8 hours'), 'OPERADOR', NULL, NULL),
    (880005, 'OPERADOR', datetime('now', 'localtime', 'start of day', '+6 hours', '+15 minutes'), 11001, 10, 2, 501, 18.900,
     0.450, 1, 4401, 6, 'N', 'N', NULL, NULL, NULL, NULL, NULL, NULL);

-- Box labels generated from pre-labels.
CREATE TABLE IF NOT EXISTS LOTE_ENTRADA_PRE_ETIQUETA (
    ID_LOTE_ENTRADA NUMERIC PRIMARY KEY NOT NULL,
    ID_PRE_ETIQUETA NUMERIC NOT NULL,
    NUMERO_CAIXA    TEXT
);

INSERT INTO LOTE_ENTRADA_PRE_ETIQUETA VALUES
    (96003, 880003, 'TST880003');
