-- Bone-in production: the bone-in orders of line 3 ("CORTES COM OSSO", storeroom 12 with
-- addresses 121/122) and process 4 ("CORTE COM OSSO"), the cut mixes of their origin
-- products, the derived products, the origin labels and one consumption to reverse.
--
-- Dates are days from the server's today (DIA), like the production entry's seed.
--
-- Today: order 801 (OP number 81, "CORTES COM OSSO - TURNO A") and order 802 (OP 82).
-- Origin products and their mixes in order 801:
--   2001 QUARTO DIANTEIRO: one mix, 11 "B" with one derived product (chosen and opened alone);
--   2002 QUARTO TRASEIRO:  mixes 21 "B" with three derived, 22 "V" 33.3/33.3/33.3/0.1,
--                          23 "T" palletised, 24 "T" whose percentages sum 99,
--                          25 "B" with one derived (opened alone once picked);
--                          26 "T": 2601 palletised on model 2 (standard 3) whose current
--                                  pallet 9002 holds two boxes (the next box fills it), 2602 not;
--                          27 "T": 2701 palletised on model 3 (standard 0, refused by the terminal);
--                          29 "T": two boxes of product 3205 (2901, 2902) palletised on model 2,
--                                  both on pallet 9002 (the first box fills it);
--                          28 "T" with ten derived products of 10 % each (2801..2810, products
--                                  3201..3210), REUTILIZA_ETIQUETA 0,2,0,1,0,2,0,0,2,0;
--   2003 COSTELA BOVINA:   one mix, 31 "B" with three derived products;
--   2009 MEIA CARCAÇA SUÍNA: no mix.
-- Origin labels 20010001..20010048, 20020001..20020048, 20030001..20030048 and 20090001 follow
-- their product and are free; 20029999 was consumed by order 801 (its boxes on pallet 9001)
-- and can be reversed.
--
-- Pallets: models 1 "PALLET PBR 40 CX" (type C, standard 40), 2 "PALLET 3 CX" (type P,
-- standard 3, minimum 1, maximum 3) and 3 "PALLET PADRÃO ZERO" (type P, standard 0); open
-- pallets 9001 (model 1, product 3201, 12 boxes) and 9002 (model 2, product 3205, 2 of 3 boxes).
-- The current pallet of a palletised derived product is the newest open pallet of its product,
-- else the open pallet seeded on the derived row.
--
-- Box labels (LAYOUT_ETIQUETA): the order items print with layout 6 "CAIXA CORTES COM OSSO",
-- items 3202, 3206, 3208 and 3302 with layout 7 "CAIXA EXPORTACAO", item 3203 has none and
-- prints with line 3's layout 8 "CAIXA LINHA CORTES COM OSSO". Pallet labels: layout 9; layout
-- 10 composes an empty text.
--
-- Sequences (SEQUENCIA): lots from 500001, quartering rows from 600001, pallets from 9501;
-- new box numbers are EAN-13 texts 789000001001x onwards.

INSERT INTO PRODUTO VALUES
    (14001, '2001', 'QUARTO DIANTEIRO BOVINO', 30, 'BOVINO C/ OSSO'),
    (14002, '2002', 'QUARTO TRASEIRO BOVINO', 30, 'BOVINO C/ OSSO'),
    (14003, '2003', 'COSTELA BOVINA INTEIRA', 30, 'BOVINO C/ OSSO'),
    (14009, '2009', 'MEIA CARCAÇA SUÍNA', 40, 'SUÍNO C/ OSSO'),
    (15101, '3101', 'PALETA BOVINA COM OSSO', 31, 'CORTES C/ OSSO'),
    (15201, '3201', 'ALCATRA COM OSSO', 31, 'CORTES C/ OSSO'),
    (15202, '3202', 'COXÃO MOLE COM OSSO', 31, 'CORTES C/ OSSO'),
    (15203, '3203', 'OSSOBUCO BOVINO', 31, 'CORTES C/ OSSO'),
    (15204, '3204', 'APARAS DE OSSO', 31, 'CORTES C/ OSSO'),
    (15205, '3205', 'PICANHA COM OSSO', 31, 'CORTES C/ OSSO'),
    (15206, '3206', 'T-BONE', 31, 'CORTES C/ OSSO'),
    (15207, '3207', 'FRALDINHA COM OSSO', 31, 'CORTES C/ OSSO'),
    (15208, '3208', 'MAMINHA COM OSSO', 31, 'CORTES C/ OSSO'),
    (15209, '3209', 'PATINHO COM OSSO', 31, 'CORTES C/ OSSO'),
    (15210, '3210', 'RABO BOVINO', 31, 'CORTES C/ OSSO'),
    (15301, '3301', 'COSTELA JANELA', 31, 'CORTES C/ OSSO'),
    (15302, '3302', 'COSTELA PONTA DE AGULHA', 31, 'CORTES C/ OSSO'),
    (15303, '3303', 'COSTELA MINGA', 31, 'CORTES C/ OSSO');

-- Origin labels carry their slaughter record, carcass weighing and side.
ALTER TABLE ETIQUETA_PRODUTO ADD COLUMN ID_REGISTRO_ABATE NUMERIC;
ALTER TABLE ETIQUETA_PRODUTO ADD COLUMN ID_CARCACA_PESAGEM NUMERIC;
ALTER TABLE ETIQUETA_PRODUTO ADD COLUMN BANDA NUMERIC;
ALTER TABLE ETIQUETA_PRODUTO ADD COLUMN DIA_ABATE INTEGER;
-- The order the lot was last consumed by (kept after a reversal, as the stock lot keeps it).
ALTER TABLE ETIQUETA_PRODUTO ADD COLUMN ID_ORDEM_CONSUMO NUMERIC;

CREATE TABLE PRODUCAO_CCO (
    ID_TABELA_PCP                NUMERIC PRIMARY KEY NOT NULL,
    ID_TABELA_PCP_STR            TEXT NOT NULL,
    DESCRICAO_TABELA_PCP         TEXT,
    SITUACAO_OP                  TEXT,
    ID_LINHA_PRODUCAO            NUMERIC NOT NULL,
    ID_PROCESSO                  NUMERIC NOT NULL,
    DIA                          INTEGER NOT NULL,
    DIA_ABATE                    INTEGER NOT NULL,
    CODIGO_EMPRESA               NUMERIC NOT NULL,
    CODIGO_ALMOXARIFADO_PRODUCAO NUMERIC,
    PRODUCAO                     NUMERIC,
    CODIGO_ESPECIE               TEXT,
    ID_PARAMETRO_LOTE            NUMERIC,
    ID_ENDERECO_ALMOXARIFADO     NUMERIC
);

INSERT INTO PRODUCAO_CCO VALUES
    (801, '81', 'CORTES COM OSSO - TURNO A', 'EM PRODUÇÃO', 3, 4, 0, -1, 1, 12, 1, 'PRD', 901, 121),
    (802, '82', 'CORTES COM OSSO - TURNO B', 'PROGRAMADA', 3, 4, 0, -1, 1, 12, 1, 'PRD', 902, 121),
    (803, '83', 'CORTES COM OSSO - AMANHÃ', 'PROGRAMADA', 3, 4, 1, 0, 1, 12, 1, 'PRD', 903, 121);

-- The origin products of each order: each gets an order item (ID_ORDEM_PRODUCAO).
CREATE TABLE PRODUCAO_CCO_ORIGEM (
    ID_ORDEM_PRODUCAO  NUMERIC PRIMARY KEY NOT NULL,
    ID_TABELA_PCP      NUMERIC NOT NULL REFERENCES PRODUCAO_CCO,
    SEQUENCIAL_PRODUTO NUMERIC NOT NULL REFERENCES PRODUTO,
    ID_PARAMETRO_LOTE  NUMERIC
);

INSERT INTO PRODUCAO_CCO_ORIGEM VALUES
    (8101, 801, 14001, 901), (8102, 801, 14002, 901), (8103, 801, 14003, 901), (8109, 801, 14009, 901),
    (8201, 802, 14001, 902), (8202, 802, 14002, 902);

CREATE TABLE MIX_CORTE (
    ID_MIX_CORTE        NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO_MIX_CORTE TEXT NOT NULL,
    FORMA_PESAGEM       TEXT NOT NULL,  -- B each cut weighed, V origin weighed once, T label weight
    TARA_CARRETILHA     NUMERIC NOT NULL DEFAULT 0,
    TARA_GANCHEIRA      NUMERIC NOT NULL DEFAULT 0
);

INSERT INTO MIX_CORTE VALUES
    (11, 'DIANTEIRO - PALETA INTEIRA', 'B', 1.500, 0.800),
    (21, 'TRASEIRO - TRÊS CORTES', 'B', 1.500, 0.800),
    (22, 'TRASEIRO - PESAGEM VIRTUAL', 'V', 1.500, 0.800),
    (23, 'TRASEIRO - PESO DA ETIQUETA PALETIZADO', 'T', 0, 0),
    (24, 'TRASEIRO - PERCENTUAIS 99%', 'T', 0, 0),
    (25, 'TRASEIRO - PEÇA INTEIRA', 'B', 1.500, 0.800),
    (26, 'TRASEIRO - PALLET QUASE CHEIO', 'T', 0, 0),
    (27, 'TRASEIRO - PALLET SEM PADRÃO', 'T', 0, 0),
    (28, 'TRASEIRO - DEZ CORTES', 'T', 0, 0),
    (29, 'TRASEIRO - PICANHA EM DUAS CAIXAS', 'T', 0, 0),
    (31, 'COSTELA - TRÊS CORTES', 'B', 1.200, 0.800);

CREATE TABLE MIX_CORTE_ORIGEM (
    ID_MIX_CORTE_ORIGEM NUMERIC PRIMARY KEY NOT NULL,
    ID_MIX_CORTE        NUMERIC NOT NULL REFERENCES MIX_CORTE,
    SEQUENCIAL_PRODUTO  NUMERIC NOT NULL REFERENCES PRODUTO
);

INSERT INTO MIX_CORTE_ORIGEM VALUES
    (111, 11, 14001), (211, 21, 14002), (221, 22, 14002), (231, 23, 14002), (241, 24, 14002), (251, 25, 14002),
    (261, 26, 14002), (271, 27, 14002), (281, 28, 14002), (291, 29, 14002), (311, 31, 14003);

-- Mixes each order may use.
CREATE TABLE PRODUCAO_CCO_MIX (
    ID_TABELA_PCP NUMERIC NOT NULL REFERENCES PRODUCAO_CCO,
    ID_MIX_CORTE  NUMERIC NOT NULL REFERENCES MIX_CORTE,
    PRIMARY KEY (ID_TABELA_PCP, ID_MIX_CORTE)
);

INSERT INTO PRODUCAO_CCO_MIX VALUES
    (801, 11), (801, 21), (801, 22), (801, 23), (801, 24), (801, 25), (801, 26), (801, 27), (801, 28), (801, 29), (801, 31),
    (802, 11), (802, 21);

CREATE TABLE MODELO_PALLET (
    ID_MODELO_PALLET  NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO         TEXT NOT NULL,
    TIPO              TEXT NOT NULL,
    QUANTIDADE_PADRAO NUMERIC NOT NULL,
    QUANTIDADE_MINIMA NUMERIC NOT NULL,
    QUANTIDADE_MAXIMA NUMERIC NOT NULL,
    DESMONTAR_PALLET  NUMERIC NOT NULL DEFAULT 0,
    ID_LAYOUT_CAIXA   NUMERIC,
    ID_LAYOUT_PALLET  NUMERIC
);

INSERT INTO MODELO_PALLET VALUES
    (1, 'PALLET PBR 40 CX', 'C', 40, 10, 48, 0, 6, 9),
    (2, 'PALLET 3 CX', 'P', 3, 1, 3, 0, 6, 9),
    (3, 'PALLET PADRÃO ZERO', 'P', 0, 0, 0, 0, 6, 9);

-- Pallets as the terminal creates and closes them. QUANTIDADE_CAIXAS and PESO follow the boxes
-- the server receives; the texts shown with a pallet (product, address, situation) are joined
-- by TProducao.GetPallet.
CREATE TABLE PALLET (
    ID_PALLET              NUMERIC PRIMARY KEY NOT NULL,
    ID_MODELO_PALLET       NUMERIC REFERENCES MODELO_PALLET,
    DATA_ENCERRAMENTO      DATETIME,
    USUARIO_ABERTURA       VARCHAR(30),
    USUARIO_ENCERRAMENTO   VARCHAR(30),
    TIPO                   VARCHAR(1),
    SITUACAO               VARCHAR(1) NOT NULL DEFAULT 'I',  -- I open, E closed
    SEQUENCIAL_PRODUTO     NUMERIC,
    CODIGO_CLIENTE         NUMERIC,
    ID_ORDEM_VENDA         NUMERIC,
    ID_DESTINO_ABATE       NUMERIC,
    ID_CAMARA              NUMERIC,
    ID_ENDERECO_ALMOXARIFADO NUMERIC,
    DATA_ALOCACAO          DATETIME,
    USUARIO_ALOCACAO       VARCHAR(30),
    PESO                   NUMERIC NOT NULL DEFAULT 0,
    TARA_PALLET            NUMERIC,
    TARA_RACK              NUMERIC,
    TARA_STRECH            NUMERIC,
    TARA_CANTONEIRA        NUMERIC,
    QUANTIDADE_CAIXAS      NUMERIC NOT NULL DEFAULT 0,
    QUANTIDADE_PADRAO      NUMERIC NOT NULL DEFAULT 0,
    DATA_ABERTURA          DATETIME,
    QUANTIDADE_MINIMA      NUMERIC,
    QUANTIDADE_MAXIMA      NUMERIC,
    ORIGEM                 VARCHAR(1),
    DESMONTAR_AUTOMATICO   NUMERIC,
    DESTINO                VARCHAR(3),
    DESMONTAR              NUMERIC,
    ID_LAYOUT_EXP_PALLET   NUMERIC,
    ID_LAYOUT_EXP_CAIXA    NUMERIC,
    ENCERRAR_PALLET        NUMERIC,
    CODIGO_ALMOXARIFADO    NUMERIC,
    ID_RECEPCAO_PRODUTO    NUMERIC
);

INSERT INTO PALLET (ID_PALLET, ID_MODELO_PALLET, SEQUENCIAL_PRODUTO, SITUACAO, QUANTIDADE_CAIXAS, QUANTIDADE_PADRAO,
                    QUANTIDADE_MINIMA, QUANTIDADE_MAXIMA, PESO, TIPO, ORIGEM, USUARIO_ABERTURA, DATA_ABERTURA,
                    CODIGO_ALMOXARIFADO, ID_LAYOUT_EXP_CAIXA, ID_LAYOUT_EXP_PALLET, DESMONTAR_AUTOMATICO,
                    TARA_PALLET, TARA_RACK, TARA_STRECH, TARA_CANTONEIRA) VALUES
    (9001, 1, 15201, 'I', 12, 40, 10, 48, 180.400, 'C', 'P', 'DEMO', datetime(server_today(), '+6 hours'),
     12, 6, 9, 0, 0, 0, 0, 0),
    (9002, 2, 15205, 'I', 2, 3, 1, 3, 41.200, 'P', 'P', 'DEMO', datetime(server_today(), '+6 hours', '+30 minutes'),
     12, 6, 9, 0, 0, 0, 0, 0);

CREATE TABLE MIX_CORTE_DERIVADO (
    ID_MIX_CORTE_DERIVADO   NUMERIC PRIMARY KEY NOT NULL,
    ID_MIX_CORTE            NUMERIC NOT NULL REFERENCES MIX_CORTE,
    SEQUENCIAL_PRODUTO      NUMERIC NOT NULL REFERENCES PRODUTO,
    REUTILIZA_ETIQUETA      NUMERIC NOT NULL DEFAULT 0,
    PERCENTUAL_PESO_ENTRADA NUMERIC NOT NULL DEFAULT 0,
    PALETIZAR               NUMERIC NOT NULL DEFAULT 0,
    ID_MODELO_PALLET        NUMERIC REFERENCES MODELO_PALLET,
    ID_PALLET               NUMERIC REFERENCES PALLET  -- the pallet being filled
);

INSERT INTO MIX_CORTE_DERIVADO VALUES
    (1101, 11, 15101, 1, 100, 0, NULL, NULL),
    (2101, 21, 15201, 0, 0, 0, NULL, NULL),
    (2102, 21, 15202, 0, 0, 0, NULL, NULL),
    (2103, 21, 15203, 2, 0, 0, NULL, NULL),
    (2201, 22, 15201, 0, 33.3, 0, NULL, NULL),
    (2202, 22, 15202, 0, 33.3, 0, NULL, NULL),
    (2203, 22, 15203, 0, 33.3, 0, NULL, NULL),
    (2204, 22, 15204, 0, 0.1, 0, NULL, NULL),
    (2301, 23, 15201, 0, 40, 1, 1, 9001),
    (2302, 23, 15202, 0, 35, 1, 1, NULL),
    (2303, 23, 15203, 0, 25, 0, NULL, NULL),
    (2401, 24, 15201, 0, 50, 0, NULL, NULL),
    (2402, 24, 15202, 0, 49, 0, NULL, NULL),
    (2501, 25, 15201, 0, 0, 0, NULL, NULL),
    (2601, 26, 15205, 0, 60, 1, 2, 9002),
    (2602, 26, 15206, 0, 40, 0, NULL, NULL),
    (2901, 29, 15205, 0, 50, 1, 2, 9002),
    (2902, 29, 15205, 0, 50, 1, 2, 9002),
    (2701, 27, 15207, 0, 60, 1, 3, NULL),
    (2702, 27, 15208, 0, 40, 0, NULL, NULL),
    (2801, 28, 15201, 0, 10, 0, NULL, NULL),
    (2802, 28, 15202, 2, 10, 0, NULL, NULL),
    (2803, 28, 15203, 0, 10, 0, NULL, NULL),
    (2804, 28, 15204, 1, 10, 0, NULL, NULL),
    (2805, 28, 15205, 0, 10, 0, NULL, NULL),
    (2806, 28, 15206, 2, 10, 0, NULL, NULL),
    (2807, 28, 15207, 0, 10, 0, NULL, NULL),
    (2808, 28, 15208, 0, 10, 0, NULL, NULL),
    (2809, 28, 15209, 2, 10, 0, NULL, NULL),
    (2810, 28, 15210, 0, 10, 0, NULL, NULL),
    (3101, 31, 15301, 0, 0, 0, NULL, NULL),
    (3102, 31, 15302, 0, 0, 0, NULL, NULL),
    (3103, 31, 15303, 0, 0, 0, NULL, NULL);

-- The derived products as items of an order: tares, validity, box layout.
CREATE TABLE PRODUCAO_CCO_ITEM (
    ID_ITEM_TABELA_PCP            NUMERIC PRIMARY KEY NOT NULL,
    ID_TABELA_PCP                 NUMERIC NOT NULL REFERENCES PRODUCAO_CCO,
    SEQUENCIAL_PRODUTO            NUMERIC NOT NULL REFERENCES PRODUTO,
    TARA_CARRETILHA               NUMERIC NOT NULL DEFAULT 0,
    TARA_GANCHEIRA                NUMERIC NOT NULL DEFAULT 0,
    DIAS_VALIDADE                 NUMERIC NOT NULL,
    SIF                           TEXT,
    ID_IDIOMA                     NUMERIC,
    SEXO                          TEXT,
    ID_LAYOUT_ETQ_ENTRADA_DESOSSA NUMERIC
);

INSERT INTO PRODUCAO_CCO_ITEM
SELECT 80100 + D.SEQUENCIAL_PRODUTO - 15000, 801, D.SEQUENCIAL_PRODUTO, 0.650, 0.800,
       CASE WHEN D.SEQUENCIAL_PRODUTO = 15204 THEN 3 ELSE 12 END, '1234', 1, 'M',
       CASE WHEN D.SEQUENCIAL_PRODUTO = 15203 THEN NULL
            WHEN D.SEQUENCIAL_PRODUTO IN (15202, 15206, 15208, 15302) THEN 7 ELSE 6 END
  FROM (SELECT DISTINCT SEQUENCIAL_PRODUTO FROM MIX_CORTE_DERIVADO) D;

-- Boxes made by bone-in production and their quartering records. No unique box number: a
-- derived product that carries on the origin label shares its number.
CREATE TABLE LOTE_ENTRADA (
    ID_LOTE_ENTRADA          NUMERIC PRIMARY KEY NOT NULL,
    NUMERO_CAIXA             VARCHAR(20),
    DATA_PRODUCAO            DATETIME,
    SEQUENCIAL_PRODUTO       NUMERIC,
    PESO                     NUMERIC,
    TIPO_MOVIMENTO           NUMERIC,
    ESPECIE_MOVIMENTO        VARCHAR(3),
    DATA_VALIDADE            DATETIME,
    QUANTIDADE               NUMERIC,
    TIPO_EMBALAGEM           NUMERIC,
    TARA_TOTAL               NUMERIC,
    REPROCESSAMENTO          NUMERIC,
    REIMPRESSAO              NUMERIC,
    TARA_EMBALAGEM           NUMERIC,
    TARA_CAIXA               NUMERIC,
    CODIGO_ALMOXARIFADO      NUMERIC,
    ID_ENDERECO_ALMOXARIFADO NUMERIC,
    DATA_ETIQUETA            DATETIME,
    ID_IDIOMA                NUMERIC,
    DATA_IMPRESSA            DATETIME,
    SEXO                     VARCHAR(1),
    ORIGEM                   VARCHAR(20),  -- the origin label's barcode
    NOME_TERMINAL            VARCHAR(60),
    ID_TABELA_PCP            NUMERIC,
    ID_ITEM_TABELA_PCP       NUMERIC,
    ID_PARAMETRO_LOTE        NUMERIC,
    ID_LINHA_PRODUCAO        NUMERIC,
    CODIGO_SIF               VARCHAR(10),
    ID_PROCESSO              NUMERIC,
    PRODUCAO                 NUMERIC,
    IMPRIME                  NUMERIC,
    DATA_ABATE               DATETIME,
    LIBERADO                 NUMERIC,
    ORIGEM_ENTRADA_ESTOQUE   VARCHAR(2),
    ID_PALLET                NUMERIC
);

CREATE TABLE QUARTEIO (
    ID_QUARTEIO              NUMERIC PRIMARY KEY NOT NULL,
    CODIGO_ALMOXARIFADO      NUMERIC,
    ID_ENDERECO_ALMOXARIFADO NUMERIC,
    SEQUENCIAL_PRODUTO       NUMERIC,
    ID_CARCACA_PESAGEM       NUMERIC,
    DATA_MOVIMENTACAO        DATETIME,
    PESO                     NUMERIC,
    TARA                     NUMERIC,
    USUARIO_CRIACAO          VARCHAR(30),
    ID_LOTE_ENTRADA          NUMERIC,
    ID_LINHA_PRODUCAO        NUMERIC,
    FORMA_PESAGEM            VARCHAR(1),
    ORIGEM                   VARCHAR(1),
    ID_REGISTRO_ABATE        NUMERIC,
    BANDA                    NUMERIC,
    HISTORICO_ESTOQUE        VARCHAR(60),
    ID_LOTE_ANTERIOR         NUMERIC,   -- the origin lot
    NOME_TERMINAL            VARCHAR(60),
    ID_TABELA_PCP            NUMERIC,
    ID_PALLET                NUMERIC
);

INSERT INTO ETIQUETA_PRODUTO (NUMERO_CAIXA, ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, DIA_PRODUCAO, VALIDADE_DIAS, PESO,
                              PESO_BRUTO, ID_PARAMETRO_LOTE, ID_ENDERECO_ALMOXARIFADO, CODIGO_ALMOXARIFADO, NUMERO_LOTE,
                              ATENDE_EXPORTACAO, ID_REGISTRO_ABATE, ID_CARCACA_PESAGEM, BANDA, DIA_ABATE)
WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 48),
     W(I, K) AS (SELECT I, ((I - 1) % 12 + 1) * 0.875 FROM N)
SELECT P.CODIGO || printf('%04d', N.I), P.LOTE + N.I, P.SEQ, -1, 10, P.PESO + W.K, P.PESO + W.K + 0.650,
       911, 121, 12, '4101', 1, 5000 + N.I, 60000 + P.LOTE + N.I, 1 + N.I % 2, -1
  FROM N JOIN W ON W.I = N.I, (SELECT '2001' AS CODIGO, 14001 AS SEQ, 21000 AS LOTE, 45.000 AS PESO
           UNION ALL SELECT '2002', 14002, 22000, 58.000
           UNION ALL SELECT '2003', 14003, 23000, 18.000) P;

INSERT INTO ETIQUETA_PRODUTO (NUMERO_CAIXA, ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, DIA_PRODUCAO, VALIDADE_DIAS, PESO,
                              PESO_BRUTO, ID_PARAMETRO_LOTE, ID_ENDERECO_ALMOXARIFADO, CODIGO_ALMOXARIFADO, NUMERO_LOTE,
                              ATENDE_EXPORTACAO, ID_REGISTRO_ABATE, ID_CARCACA_PESAGEM, BANDA, DIA_ABATE, ID_ORDEM_CONSUMO)
VALUES
    ('20090001', 29001, 14009, -1, 10, 41.300, 41.950, 911, 121, 12, '4101', 1, 5101, 69001, 1, -1, NULL),
    ('20029999', 22999, 14002, -1, 10, 60.250, 60.900, 911, 121, 12, '4101', 1, 5999, 62999, 2, -1, 8102);

-- 20029999 consumed by order 801 (item 8102): two boxes, one of them on pallet 9001.
INSERT INTO PESAGEM_DESOSSA (ID_PESAGEM_DESOSSA, ID_ORDEM_PRODUCAO, NUMERO, PESO, USUARIO, SEQUENCIAL_PRODUTO,
                             ID_PARAMETRO_LOTE, DATA_MOVIMENTO, FORMA_ENTRADA, ID_ENDERECO_ALMOXARIFADO,
                             ID_LOTE_ENTRADA, ETIQUETA_RASTREABILIDADE, NOME_TERMINAL) VALUES
    (71001, 8102, 1, 60.250, 'DEMO', 14002, 911, datetime(server_today(), '+6 hours', '+40 minutes'),
     'L', 121, 22999, '20029999', 'Corvinatelmux-DEMO');

INSERT INTO LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, DATA_PRODUCAO, SEQUENCIAL_PRODUTO, PESO, DATA_VALIDADE,
                          ORIGEM, ID_TABELA_PCP, ID_ITEM_TABELA_PCP, ID_LINHA_PRODUCAO, IMPRIME, ORIGEM_ENTRADA_ESTOQUE,
                          ID_PALLET) VALUES
    (31001, '7890000000011', datetime(server_today(), '+6 hours', '+40 minutes'), 15201, 24.100,
     datetime(server_today(), '+12 days', '+6 hours', '+40 minutes'), '20029999', 801, 80301, 3, 1, 'QT', 9001),
    (31002, '7890000000028', datetime(server_today(), '+6 hours', '+40 minutes'), 15202, 21.085,
     datetime(server_today(), '+12 days', '+6 hours', '+40 minutes'), '20029999', 801, 80302, 3, 1, 'QT', NULL);

INSERT INTO QUARTEIO (ID_QUARTEIO, ID_LOTE_ENTRADA, ID_LOTE_ANTERIOR, SEQUENCIAL_PRODUTO, PESO, ID_PALLET) VALUES
    (41001, 31001, 22999, 15201, 24.100, 9001),
    (41002, 31002, 22999, 15202, 21.085, NULL);

-- The sequences the terminal draws ids from (GetSequence of the server class CLASSE, by name
-- in any case). An id was handed out when it lies in [INICIO, PROXIMO). Box numbers have
-- their own counter, outside GetSequence.
CREATE TABLE SEQUENCIA (
    NOME    TEXT PRIMARY KEY NOT NULL,  -- lower case
    CLASSE  TEXT,
    INICIO  INTEGER NOT NULL,
    PROXIMO INTEGER NOT NULL
);

INSERT INTO SEQUENCIA VALUES
    ('vorda_pcp.sq_lote_entrada', 'TProducao', 500001, 500001),
    ('vorda_pcp.sq_quarteio', 'TProducao', 600001, 600001),
    ('vorda_pcp.sq_pallet', 'TExpedicao', 9501, 9501),
    ('numero_caixa', NULL, 1001, 1001);

-- Box labels, the line's fallback box label and the pallet labels. Each box layout has its own
-- title so that a printed label shows which layout made it.
INSERT INTO LAYOUT_ETIQUETA (ID_LAYOUT_ETIQUETA, DESCRICAO, ZPL, CONSULTA)
WITH BOX(ID, DESCRICAO, TITULO) AS (VALUES (6, 'Caixa - cortes com osso', 'CAIXA CORTES COM OSSO'),
                                           (7, 'Caixa - exportação', 'CAIXA EXPORTACAO'),
                                           (8, 'Caixa - linha cortes com osso', 'CAIXA LINHA CORTES COM OSSO'))
SELECT ID, DESCRICAO,
       '^XA^PW800^LL800' || char(10) ||
       '^FO30,30^A0N,40,40^FD' || TITULO || '^FS' || char(10) ||
       '^FO30,90^A0N,30,30^FD{CODIGO_PRODUTO} - {DESCRICAO_PRODUTO}^FS' || char(10) ||
       '^FO30,140^A0N,30,30^FDPeso liquido: {PESO} kg^FS' || char(10) ||
       '^FO30,190^A0N,25,25^FDProducao: {DATA_PRODUCAO}  Validade: {DATA_VALIDADE}^FS' || char(10) ||
       '^FO30,240^A0N,25,25^FDOrigem: {ORIGEM}^FS' || char(10) ||
       '^FO30,300^BY3^BCN,120,Y,N,N^FD{NUMERO_CAIXA}^FS' || char(10) ||
       '^XZ' || char(10),
       'SELECT L.NUMERO_CAIXA, PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO,' ||
       '       replace(printf(''%.3f'', L.PESO), ''.'', '','') AS PESO,' ||
       '       strftime(''%d/%m/%Y'', L.DATA_PRODUCAO) AS DATA_PRODUCAO,' ||
       '       strftime(''%d/%m/%Y'', L.DATA_VALIDADE) AS DATA_VALIDADE, L.ORIGEM' ||
       '  FROM LOTE_ENTRADA L LEFT JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = L.SEQUENCIAL_PRODUTO' ||
       ' WHERE L.NUMERO_CAIXA = ?1 ORDER BY L.ID_LOTE_ENTRADA DESC LIMIT 1'
  FROM BOX;

INSERT INTO LAYOUT_ETIQUETA (ID_LAYOUT_ETIQUETA, DESCRICAO, ZPL, CONSULTA) VALUES
    (9, 'Pallet - cortes com osso',
     '^XA^PW800^LL800' || char(10) ||
     '^FO30,30^A0N,50,50^FDPALLET {ID_PALLET}^FS' || char(10) ||
     '^FO30,100^A0N,30,30^FD{CODIGO_PRODUTO} - {DESCRICAO_PRODUTO}^FS' || char(10) ||
     '^FO30,150^A0N,30,30^FDCaixas: {QUANTIDADE_CAIXAS}  Peso: {PESO} kg^FS' || char(10) ||
     '^FO30,220^BY3^BCN,120,Y,N,N^FD{ID_PALLET}^FS' || char(10) ||
     '^XZ' || char(10),
     'SELECT P.ID_PALLET, PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO, P.QUANTIDADE_CAIXAS,' ||
     '       replace(printf(''%.3f'', P.PESO), ''.'', '','') AS PESO' ||
     '  FROM PALLET P LEFT JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO' ||
     ' WHERE P.ID_PALLET = ?1'),
    (10, 'Pallet - sem etiqueta', '', NULL);

UPDATE LINHA_PRODUCAO SET ID_LAYOUT_ETQ_ENTRADA_DESOSSA = 8 WHERE ID_LINHA_PRODUCAO = 3;
