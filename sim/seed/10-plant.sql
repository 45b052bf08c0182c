-- The plant: companies, storerooms with their storage addresses, production lines, the
-- production processes each line runs, and the products every area of the plant shares.
-- Methods: methods/Plant.cpp (the working context of the main window).
--
-- Company 1 (Frigorífico Vale do Taquari) runs lines 1 (deboning), 2 (pre-weighing) and
-- 3 (bone-in cuts); company 2 (Frigorífico Serra Gaúcha) runs line 4 (deboning).
-- Label layouts (table LAYOUT_ETIQUETA): 1 pre-label, 2 production order / deboning entry.
-- Processes are shared between lines: process 1 "DESOSSA" runs on lines 1, 3 and 4, so a
-- change between those lines keeps it; process 5 runs on line 2 only.

CREATE TABLE EMPRESA (
    CODIGO_EMPRESA NUMERIC PRIMARY KEY NOT NULL,
    RAZAO_SOCIAL   TEXT NOT NULL,
    NOME_FANTASIA  TEXT,
    CNPJ           TEXT
);

INSERT INTO EMPRESA VALUES
    (1, 'FRIGORÍFICO VALE DO TAQUARI LTDA', 'VALE DO TAQUARI', '12.345.678/0001-90'),
    (2, 'FRIGORÍFICO SERRA GAÚCHA S.A.', 'SERRA GAÚCHA', '98.765.432/0001-10');

CREATE TABLE ALMOXARIFADO (
    CODIGO_ALMOXARIFADO NUMERIC PRIMARY KEY NOT NULL,
    CODIGO_EMPRESA      NUMERIC NOT NULL REFERENCES EMPRESA,
    DESCRICAO           TEXT NOT NULL
);

INSERT INTO ALMOXARIFADO VALUES
    (10, 1, 'ALMOXARIFADO DESOSSA'),
    (11, 1, 'ALMOXARIFADO PRÉ PESAGEM'),
    (12, 1, 'ALMOXARIFADO CORTES COM OSSO'),
    (20, 2, 'ALMOXARIFADO DESOSSA SERRA');

CREATE TABLE ENDERECO_ALMOXARIFADO (
    ID_ENDERECO_ALMOXARIFADO NUMERIC PRIMARY KEY NOT NULL,
    CODIGO_ALMOXARIFADO      NUMERIC NOT NULL REFERENCES ALMOXARIFADO,
    DESCRICAO                TEXT NOT NULL,
    ID_CAMARA                NUMERIC
);

INSERT INTO ENDERECO_ALMOXARIFADO VALUES
    (101, 10, 'CÂMARA 01 - RUA A - NÍVEL 1', 1),
    (102, 10, 'CÂMARA 01 - RUA A - NÍVEL 2', 1),
    (103, 10, 'CÂMARA 02 - RUA B - NÍVEL 1', 2),
    (111, 11, 'EXPEDIÇÃO PRÉ PESAGEM - DOCA 1', 3),
    (121, 12, 'CÂMARA 04 - PALLETS CORTES', 4),
    (122, 12, 'CÂMARA 04 - PALLETS MIÚDOS', 4),
    (201, 20, 'CÂMARA SERRA 01 - RUA A', 11),
    (202, 20, 'CÂMARA SERRA 01 - RUA B', 11);

CREATE TABLE LINHA_PRODUCAO (
    ID_LINHA_PRODUCAO              NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO                      TEXT NOT NULL,
    CODIGO_EMPRESA                 NUMERIC NOT NULL REFERENCES EMPRESA,
    TIPO_PROCESSO                  TEXT,     -- 'T': pieces rule of pre-weighing
    POSSUI_ETAPAS_PRODUCAO         NUMERIC NOT NULL DEFAULT 0,
    LOCALIZA_OP_SAID_PROD_CODBARRA NUMERIC NOT NULL DEFAULT 0,
    ID_LAYOUT_ETQ_ENTRADA_DESOSSA  NUMERIC,
    PRODUCAO                       NUMERIC NOT NULL DEFAULT 1,
    ID_ENDERECO_ALMOXARIFADO       NUMERIC REFERENCES ENDERECO_ALMOXARIFADO,
    CODIGO_ALMOXARIFADO            NUMERIC REFERENCES ALMOXARIFADO,
    INFORMAR_QTDE_PECAS            NUMERIC NOT NULL DEFAULT 0,
    ID_LAYOUT_ETQ_PRE_PESAGEM      NUMERIC,
    ATIVO                          INTEGER NOT NULL DEFAULT 1
);

INSERT INTO LINHA_PRODUCAO VALUES
    (1, 'DESOSSA BOVINOS', 1, 'D', 1, 1, 2, 1, 101, 10, 0, 1, 1),
    (2, 'PRÉ PESAGEM MIÚDOS', 1, 'T', 0, 0, 2, 1, 111, 11, 1, 1, 1),
    (3, 'CORTES COM OSSO', 1, 'D', 1, 1, 2, 1, 121, 12, 0, 1, 1),
    (4, 'DESOSSA SERRA', 2, 'D', 1, 0, 2, 1, 201, 20, 0, 1, 1),
    (9, 'LINHA DESATIVADA', 1, 'D', 0, 0, 2, 0, 101, 10, 0, 1, 0);

CREATE TABLE PROCESSO (
    ID_PROCESSO        NUMERIC PRIMARY KEY NOT NULL,
    DESCRICAO_PROCESSO TEXT NOT NULL,
    PESAGEM_ENTRADA    TEXT,
    DESCRICAO_ENTRADA  TEXT,
    PESAGEM_SAIDA      TEXT,
    DESCRICAO_SAIDA    TEXT,
    AGRUPAR            TEXT,
    IMPRIMIR_ETIQUETA  NUMERIC NOT NULL DEFAULT 0
);

INSERT INTO PROCESSO VALUES
    (1, 'DESOSSA', 'S', 'ENTRADA', 'S', 'SAÍDA', 'N', 1),
    (2, 'REFILE', 'N', NULL, 'S', 'SAÍDA', 'N', 1),
    (3, 'EMBALAGEM PRIMÁRIA', 'S', 'CORTE', 'S', 'CAIXA', 'S', 1),
    (4, 'CORTE COM OSSO', 'S', 'PEÇA', 'S', 'CORTE', 'N', 1),
    (5, 'PRÉ PESAGEM', 'N', NULL, 'S', 'PACOTE', 'N', 1),
    (6, 'CONGELAMENTO', 'S', 'ENTRADA', 'N', NULL, 'S', 0);

-- Which processes each line runs, in the order the line runs them.
CREATE TABLE LINHA_PROCESSO (
    ID_LINHA_PRODUCAO NUMERIC NOT NULL REFERENCES LINHA_PRODUCAO,
    ID_PROCESSO       NUMERIC NOT NULL REFERENCES PROCESSO,
    SEQUENCIA         NUMERIC NOT NULL,
    PRIMARY KEY (ID_LINHA_PRODUCAO, ID_PROCESSO)
);

INSERT INTO LINHA_PROCESSO VALUES
    (1, 1, 1), (1, 2, 2), (1, 3, 3),
    (2, 5, 1), (2, 3, 2),
    (3, 4, 1), (3, 1, 2), (3, 6, 3),
    (4, 1, 1), (4, 2, 2), (4, 6, 3);

-- Products, shared by every area (programming, labels in stock, movements).
CREATE TABLE PRODUTO (
    SEQUENCIAL_PRODUTO INTEGER PRIMARY KEY NOT NULL,
    CODIGO_PRODUTO     TEXT NOT NULL UNIQUE,
    DESCRICAO_PRODUTO  TEXT NOT NULL,
    ID_FAMILIA         INTEGER,
    DESC_FAMILIA       TEXT
);

INSERT INTO PRODUTO VALUES
    (11001, '1001', 'DIANTEIRO BOVINO COM OSSO', 10, 'BOVINO C/ OSSO'),
    (11002, '1002', 'TRASEIRO BOVINO COM OSSO', 10, 'BOVINO C/ OSSO'),
    (11003, '1003', 'PONTA DE AGULHA BOVINA', 10, 'BOVINO C/ OSSO'),
    (11009, '1009', 'CUPIM BOVINO RESFRIADO', 20, 'MIÚDOS');
