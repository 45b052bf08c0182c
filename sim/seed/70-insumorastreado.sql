-- Tracked inputs: production plans with the lot-tracked inputs (ingredients, materials) they
-- consume, the received lots of those inputs with their labels ("RP", 9-digit reception id,
-- 8-digit product code of the lot) and the entries booked to the plans' input items.
--
-- Dates are kept relative to the server's current day (DIA = days from today).
--
-- Today on line 1 / process 1:
--   plan 701 "LINGUIÇA TOSCANA - LOTE 1", joint production (the plan consumes the input as a whole):
--     50012 TRIPA NATURAL SUÍNA (KG), 120 planned, 20 registered by OPERADOR;
--     50020 CONDIMENTO LINGUIÇA (KG), 0 planned;
--     50040 BARBANTE ALGODÃO (KG), 10 planned, 12 registered: over-consumed;
--   plan 702 "SALSICHA HOT DOG", per product (the operator chooses the finished product):
--     50030 ETIQUETA ADESIVA (UN), 2,500 planned for 2101 (100 registered) and 1,200 for 2102.
-- Lot labels of input 50012: RP00000101000050012 released, 40 left; RP00000101100050012
-- released, 3 left; RP00000102000050012 quality control not closed; RP00000102100050012
-- blocked with a reason; RP00000102200050012 blocked without one; RP00000104000050012 used up.
-- RP00000105000050030 holds 1,500 of input 50030; RP00000106000050040 holds 8 of 50040.
-- The entries seeded lie hours before the moment the simulator starts, so an entry made now is
-- always the latest.

INSERT INTO PRODUTO VALUES
    (12101, '2101', 'SALSICHA HOT DOG 3 KG', 30, 'EMBUTIDOS'),
    (12102, '2102', 'SALSICHA HOT DOG 5 KG', 30, 'EMBUTIDOS');

CREATE TABLE MATERIAL (
    CODIGO_MATERIAL       NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO_MATERIAL    TEXT NOT NULL,
    CODIGO_UNIDADE_MEDIDA TEXT NOT NULL
);

INSERT INTO MATERIAL VALUES
    (50012, 'TRIPA NATURAL SUÍNA 32/34', 'KG'),
    (50020, 'CONDIMENTO PARA LINGUIÇA', 'KG'),
    (50030, 'ETIQUETA ADESIVA SALSICHA', 'UN'),
    (50040, 'BARBANTE ALGODÃO', 'KG');

CREATE TABLE TABELA_PCP (
    ID_TABELA_PCP         NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO             TEXT NOT NULL,
    ID_LINHA_PRODUCAO     NUMERIC NOT NULL,
    ID_PROCESSO           NUMERIC NOT NULL,
    DIA                   INTEGER NOT NULL,  -- programming date, days from today
    D_SITUACAO_TABELA_PCP TEXT,
    SITUACAO_HISTORICO    TEXT,
    SITUACAO_OP           TEXT
);

INSERT INTO TABELA_PCP VALUES
    (701, 'LINGUIÇA TOSCANA - LOTE 1', 1, 1, 0, 'EM PRODUÇÃO', 'P', 'EM PRODUÇÃO'),
    (702, 'SALSICHA HOT DOG', 1, 1, 0, 'PROGRAMADA', 'P', 'ABERTA'),
    (703, 'LINGUIÇA TOSCANA - AMANHÃ', 1, 1, 1, 'PROGRAMADA', 'P', 'ABERTA');

-- An input item of a plan: for the plan as a whole (no product: joint production) or for one
-- finished product of it.
CREATE TABLE ITEM_TABELA_PCP_INSUMOS (
    ID_ITEM_TABELA_PCP_INSUMOS NUMERIC PRIMARY KEY NOT NULL,
    ID_TABELA_PCP              NUMERIC NOT NULL REFERENCES TABELA_PCP,
    CODIGO_MATERIAL            NUMERIC NOT NULL REFERENCES MATERIAL,
    SEQUENCIAL_PRODUTO         NUMERIC REFERENCES PRODUTO,
    CONSUMO_PREVISTO           DECIMAL(18,5) NOT NULL
);

INSERT INTO ITEM_TABELA_PCP_INSUMOS VALUES
    (7011, 701, 50012, NULL, 120),
    (7012, 701, 50020, NULL, 0),
    (7014, 701, 50040, NULL, 10),
    (7021, 702, 50030, 12101, 2500),
    (7022, 702, 50030, 12102, 1200),
    (7031, 703, 50012, NULL, 80);

-- Received lots of tracked inputs; the label is "RP" || reception (9 digits) || product code (8 digits).
CREATE TABLE LOTE_INSUMO_RASTREADO (
    ID_LOTE_ENTRADA     NUMERIC PRIMARY KEY NOT NULL,
    ID_RECEPCAO_PRODUTO NUMERIC NOT NULL,
    CODIGO_PRODUTO      NUMERIC NOT NULL,   -- product code of the lot (the input's)
    CODIGO_MATERIAL     NUMERIC NOT NULL REFERENCES MATERIAL,
    QUANTIDADE          DECIMAL(18,5) NOT NULL,
    LIBERADO            NUMERIC NOT NULL,
    SITUACAO            TEXT NOT NULL,      -- 'P' while the quality control is not closed
    MOTIVO_BLOQUEIO     TEXT,
    UNIQUE (ID_RECEPCAO_PRODUTO, CODIGO_PRODUTO)
);

INSERT INTO LOTE_INSUMO_RASTREADO VALUES
    (81010, 1010, 50012, 50012, 50, 1, 'L', NULL),
    (81011, 1011, 50012, 50012, 3, 1, 'L', NULL),
    (81020, 1020, 50012, 50012, 30, 1, 'P', NULL),
    (81021, 1021, 50012, 50012, 30, 0, 'L', 'Laudo microbiológico pendente'),
    (81022, 1022, 50012, 50012, 30, 0, 'L', NULL),
    (81040, 1040, 50012, 50012, 10, 1, 'L', NULL),
    (81050, 1050, 50030, 50030, 1600, 1, 'L', NULL),
    (81060, 1060, 50040, 50040, 20, 1, 'L', NULL);

-- Entries of tracked inputs (the server table behind tInsumoRastreadoRegistrado); the server
-- numbers new entries.
CREATE TABLE ENTRADA_INSUMOS_RASTREADOS (
    ID_ENTRADA_INSUMOS_RASTREADOS INTEGER PRIMARY KEY,
    ID_ITEM_TABELA_PCP_INSUMOS    NUMERIC NOT NULL REFERENCES ITEM_TABELA_PCP_INSUMOS,
    QUANTIDADE                    DECIMAL(18,5) NOT NULL CHECK (QUANTIDADE > 0),
    DATA_ENTRADA                  DATETIME NOT NULL,
    USUARIO_ENTRADA               TEXT NOT NULL,
    DATA_PRODUCAO                 DATETIME,
    CODIGO_UNIDADE_MEDIDA         TEXT,
    ID_RECEPCAO_PRODUTO           NUMERIC NOT NULL,
    CODIGO_PRODUTO_LOTE           TEXT NOT NULL,
    NUMERO_ETIQUETA_LOTE          TEXT NOT NULL
);

INSERT INTO ENTRADA_INSUMOS_RASTREADOS VALUES
    (90001, 7011, 10, datetime('now', 'localtime', '-4 hours'), 'OPERADOR',
     datetime('now', 'localtime', '-4 hours'), 'KG', 1040, '50012', 'RP00000104000050012'),
    (90002, 7011, 10, datetime('now', 'localtime', '-3 hours'), 'OPERADOR',
     datetime('now', 'localtime', '-3 hours'), 'KG', 1010, '50012', 'RP00000101000050012'),
    (90003, 7014, 12, datetime('now', 'localtime', '-2 hours'), 'OPERADOR',
     datetime('now', 'localtime', '-2 hours'), 'KG', 1060, '50040', 'RP00000106000050040'),
    (90004, 7021, 100, datetime('now', 'localtime', '-1 hours'), 'OPERADOR',
     datetime('now', 'localtime', '-1 hours'), 'UN', 1050, '50030', 'RP00000105000050030');
