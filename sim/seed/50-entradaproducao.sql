-- Production entry: the entry programming of each line, process and day, the raw-material
-- labels in stock, and the label movements recorded into production orders.
--
-- Dates are kept relative to the server's current day (DIA = days from today; movement times
-- from server_today()), so the programming is "today's" whatever day the simulator runs, also
-- with --date.
--
-- Today on line 1 / process 1:
--   programming table 501 "Desossa dianteiro - turno A": OP 47 (product 1001, 10 pieces,
--   export order, 2 labels recorded) and OP 48 (product 1002, 8 pieces);
--   programming table 502 "Desossa traseiro - turno B": OP 49 (product 1002 again, 6 pieces)
--   and OP 50 (product 1003, 2 pieces, both recorded: quantity reached).
-- Labels 1001xxxx are product 1001, 1002xxxx product 1002 and so on; 10090001 is of a product
-- programmed nowhere; 10010009 has no lot parameter; 10010008 does not meet the export
-- requirements; 10010001/10010002 and 10030001/10030002 are already consumed.

CREATE TABLE PROGRAMACAO_ENTRADA (
    ID_TABELA_PCP           NUMERIC NOT NULL,
    DESCRICAO_TABELA_PCP    TEXT,
    ID_ORDEM_PRODUCAO       NUMERIC NOT NULL PRIMARY KEY,
    CODIGO_EMPRESA          NUMERIC,
    ID_LINHA_PRODUCAO       NUMERIC NOT NULL,
    ID_PROCESSO             NUMERIC NOT NULL,
    DIA                     INTEGER NOT NULL,  -- programming date, days from today
    DIA_ABATE               INTEGER NOT NULL,  -- slaughter date, days from today
    SEQUENCIAL_PRODUTO      NUMERIC NOT NULL REFERENCES PRODUTO,
    QUANTIDADE              NUMERIC,
    SITUACAO                TEXT,
    PLACA                   TEXT,
    CODIGO_UNIDADE_MEDIDA   TEXT,
    OBSERVACAO_ORDEM_PRODUCAO TEXT,
    D_SITUACAO_TABELA_PCP   TEXT,
    SITUACAO_HISTORICO      TEXT,
    OPERACAO                TEXT,
    NUMERO_LOTE             NUMERIC,
    DESCRICAO_LOTE          TEXT,
    ID_PARAMETRO_LOTE       NUMERIC,
    ORIGEM                  TEXT,
    FORMA_MOVIMENTACAO      TEXT,
    PRIORIDADE              NUMERIC,
    SITUACAO_TABELA_PCP     TEXT,
    SITUACAO_OP             TEXT,
    EXPORTACAO              INTEGER NOT NULL DEFAULT 0  -- order packs for export markets
);

INSERT INTO PROGRAMACAO_ENTRADA VALUES
    (501, 'DESOSSA DIANTEIRO - TURNO A', 47, 1, 1, 1, 0, -1, 11001, 10, 'A', 'ABC1D23', 'PC',
     'Lote com destino exportação', 'EM PRODUÇÃO', 'A', 'E', 3101, 'LOTE 3101 - ABATE DE ONTEM', 801,
     'P', 'E', 1, 'EM PRODUÇÃO', 'ABERTA', 1),
    (501, 'DESOSSA DIANTEIRO - TURNO A', 48, 1, 1, 1, 0, -1, 11002, 8, 'A', 'ABC1D23', 'PC',
     NULL, 'EM PRODUÇÃO', 'A', 'E', 3101, 'LOTE 3101 - ABATE DE ONTEM', 801,
     'P', 'E', 2, 'EM PRODUÇÃO', 'ABERTA', 0),
    (502, 'DESOSSA TRASEIRO - TURNO B', 49, 1, 1, 1, 0, -1, 11002, 6, 'A', 'EFG4H56', 'PC',
     NULL, 'PROGRAMADA', 'A', 'E', 3102, 'LOTE 3102 - ABATE DE ONTEM', 802,
     'P', 'E', 3, 'PROGRAMADA', 'ABERTA', 0),
    (502, 'DESOSSA TRASEIRO - TURNO B', 50, 1, 1, 1, 0, -1, 11003, 2, 'A', 'EFG4H56', 'PC',
     NULL, 'PROGRAMADA', 'A', 'E', 3102, 'LOTE 3102 - ABATE DE ONTEM', 802,
     'P', 'E', 4, 'PROGRAMADA', 'ABERTA', 0),
    -- tomorrow's programming of the same line and process
    (503, 'DESOSSA DIANTEIRO - AMANHÃ', 51, 1, 1, 1, 1, 0, 11001, 12, 'A', 'IJK7L89', 'PC',
     NULL, 'PROGRAMADA', 'A', 'E', 3103, 'LOTE 3103', 803, 'P', 'E', 1, 'PROGRAMADA', 'ABERTA', 0),
    -- line 4 / process 1 (company 2, a line that may not print the order's label)
    (601, 'DESOSSA SERRA - TURNO ÚNICO', 60, 2, 4, 1, 0, -1, 11001, 4, 'A', 'MNO0P12', 'PC',
     NULL, 'PROGRAMADA', 'A', 'E', 3201, 'LOTE 3201', 804, 'P', 'E', 1, 'PROGRAMADA', 'ABERTA', 0);

CREATE TABLE ETIQUETA_PRODUTO (
    NUMERO_CAIXA             TEXT PRIMARY KEY NOT NULL,
    ID_LOTE_ENTRADA          INTEGER NOT NULL UNIQUE,
    SEQUENCIAL_PRODUTO       INTEGER NOT NULL REFERENCES PRODUTO,
    DIA_PRODUCAO             INTEGER NOT NULL,  -- days from today
    VALIDADE_DIAS            INTEGER NOT NULL,
    PESO                     NUMERIC NOT NULL,
    PESO_BRUTO               NUMERIC NOT NULL,
    ID_PARAMETRO_LOTE        NUMERIC,
    ID_ENDERECO_ALMOXARIFADO NUMERIC,
    CODIGO_ALMOXARIFADO      NUMERIC,
    NUMERO_LOTE              TEXT,
    ATENDE_EXPORTACAO        INTEGER NOT NULL DEFAULT 1
);

INSERT INTO ETIQUETA_PRODUTO VALUES
    ('10010001', 9001, 11001, -1, 5, 98.450, 99.100, 701, 101, 10, '3101', 1),
    ('10010002', 9002, 11001, -1, 5, 101.200, 101.850, 701, 101, 10, '3101', 1),
    ('10010003', 9003, 11001, -1, 5, 97.800, 98.450, 701, 101, 10, '3101', 1),
    ('10010004', 9004, 11001, -1, 5, 103.125, 103.775, 701, 101, 10, '3101', 1),
    ('10010005', 9005, 11001, -1, 5, 95.640, 96.290, 701, 101, 10, '3101', 1),
    ('10010006', 9006, 11001, -1, 5, 1099.990, 1100.640, 701, 101, 10, '3101', 1),
    ('10010007', 9007, 11001, -2, 5, 99.000, 99.650, 701, 101, 10, '3101', 1),
    ('10010008', 9008, 11001, -2, 5, 96.300, 96.950, 702, 101, 10, '3090', 0),
    ('10010009', 9009, 11001, -1, 5, 100.500, 101.150, 0, 101, 10, '3101', 1),
    ('10010010', 9010, 11001, -1, 5, 98.000, 98.650, NULL, 101, 10, '3101', 1),
    ('10020001', 9101, 11002, -1, 5, 112.300, 112.950, 711, 102, 10, '3101', 1),
    ('10020002', 9102, 11002, -1, 5, 109.870, 110.520, 711, 102, 10, '3101', 1),
    ('10020003', 9103, 11002, -1, 5, 115.010, 115.660, 711, 102, 10, '3101', 1),
    ('10020004', 9104, 11002, -1, 5, 110.000, 110.650, 711, 102, 10, '3101', 1),
    ('10030001', 9201, 11003, -1, 5, 12.450, 12.800, 721, 103, 10, '3102', 1),
    ('10030002', 9202, 11003, -1, 5, 13.050, 13.400, 721, 103, 10, '3102', 1),
    ('10030003', 9203, 11003, -1, 5, 12.900, 13.250, 721, 103, 10, '3102', 1),
    ('10090001', 9301, 11009, -1, 5, 8.750, 9.050, 731, 103, 10, '3102', 1);

-- Label movements into production orders (the server table behind tMovimentoEntrada).
CREATE TABLE PESAGEM_DESOSSA (
    ID_PESAGEM_DESOSSA       INTEGER PRIMARY KEY,
    ID_ORDEM_PRODUCAO        NUMERIC,
    NUMERO                   NUMERIC,
    PESO                     NUMERIC,
    USUARIO                  TEXT,
    SEQUENCIAL_PRODUTO       NUMERIC,
    ID_PARAMETRO_LOTE        NUMERIC,
    DATA_MOVIMENTO           TEXT,      -- 'yyyy-MM-dd HH:mm:ss'
    FORMA_ENTRADA            TEXT,
    ID_ENDERECO_ALMOXARIFADO NUMERIC,
    ID_LOTE_ENTRADA          NUMERIC,
    ETIQUETA_RASTREABILIDADE TEXT UNIQUE,
    TARA_GANCHEIRA           NUMERIC,
    TARA_CARRETILHA          NUMERIC,
    TARA_GANCHEIRA_PRODUTO   NUMERIC,
    NOME_TERMINAL            TEXT
);

INSERT INTO PESAGEM_DESOSSA (ID_PESAGEM_DESOSSA, ID_ORDEM_PRODUCAO, NUMERO, PESO, USUARIO, SEQUENCIAL_PRODUTO,
                             ID_PARAMETRO_LOTE, DATA_MOVIMENTO, FORMA_ENTRADA, ID_ENDERECO_ALMOXARIFADO,
                             ID_LOTE_ENTRADA, ETIQUETA_RASTREABILIDADE, NOME_TERMINAL) VALUES
    (70001, 47, 2, 98.450, 'DEMO', 11001, 701, datetime(server_today(), '+6 hours', '+12 minutes'),
     'L', 101, 9001, '10010001', 'Corvinatelmux-DEMO'),
    (70002, 47, 2, 101.200, 'DEMO', 11001, 701, datetime(server_today(), '+6 hours', '+15 minutes'),
     'L', 101, 9002, '10010002', 'Corvinatelmux-DEMO'),
    (70003, 50, 2, 12.450, 'OPERADOR', 11003, 721, datetime(server_today(), '+7 hours'),
     'L', 103, 9201, '10030001', 'Corvinatelmux-OPERADOR'),
    (70004, 50, 2, 13.050, 'OPERADOR', 11003, 721, datetime(server_today(), '+7 hours', '+3 minutes'),
     'L', 103, 9202, '10030002', 'Corvinatelmux-OPERADOR');
