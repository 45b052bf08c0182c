-- Pre-weighing: the pre-weighing orders of line 2 ("PRÉ PESAGEM MIÚDOS", TIPO_PROCESSO 'T',
-- asks for pieces) on process 5, their products, tares, separation lots and pre-labels, and the
-- users' permissions. Methods: methods/PrePesagem.cpp. Days are counted from server_today().
--
-- Order 601 (today): products 1201 (ORIGEM 'T', internal label: 1 piece), 1202 (ORIGEM 'T',
--   4 pieces a package), 1203 (ORIGEM 'N': pieces field left as it is) and 1204 (standard
--   weight 12.5 kg). Order 602 (today): products 1205 and 1206 only. Order 603: tomorrow.
-- Lots: lot of 601/1201 with a 50 kg limit, every 3rd package a sample; it holds three
--   pre-labels (the third a sample, the first with a second copy already printed).
-- The barcode ETIQUETA is '200', the product key in 6 digits and the pre-label id in 10
-- (characters 10 to 19): 2000120010000009002.
-- Permissions: DEMO may print second copies, OPERADOR may not.

INSERT INTO PRODUTO VALUES
    (12001, '1201', 'FÍGADO BOVINO CONGELADO', 20, 'MIÚDOS'),
    (12002, '1202', 'RABO BOVINO CONGELADO', 20, 'MIÚDOS'),
    (12003, '1203', 'CORAÇÃO BOVINO CONGELADO', 20, 'MIÚDOS'),
    (12004, '1204', 'LÍNGUA BOVINA PESO PADRÃO', 20, 'MIÚDOS'),
    (12005, '1205', 'RIM BOVINO CONGELADO', 20, 'MIÚDOS'),
    (12006, '1206', 'BUCHO BOVINO CONGELADO', 20, 'MIÚDOS');

CREATE TABLE ORDEM_PRE_PESAGEM (
    ID_TABELA_PCP     NUMERIC PRIMARY KEY NOT NULL,
    ID_LINHA_PRODUCAO NUMERIC NOT NULL REFERENCES LINHA_PRODUCAO,
    ID_PROCESSO       NUMERIC NOT NULL REFERENCES PROCESSO,
    DIA               INTEGER NOT NULL,  -- days from the server's today
    DESCRICAO         TEXT NOT NULL
);

INSERT INTO ORDEM_PRE_PESAGEM VALUES
    (601, 2, 5, 0, 'PCP 601 - MIÚDOS CONGELADOS MANHÃ'),
    (602, 2, 5, 0, 'PCP 602 - MIÚDOS CONGELADOS TARDE'),
    (603, 2, 5, 1, 'PCP 603 - MIÚDOS AMANHÃ');

CREATE TABLE ITEM_PRE_PESAGEM (
    ID_ITEM_TABELA_PCP     NUMERIC PRIMARY KEY NOT NULL,
    ID_TABELA_PCP          NUMERIC NOT NULL REFERENCES ORDEM_PRE_PESAGEM,
    SEQUENCIAL_PRODUTO     INTEGER NOT NULL REFERENCES PRODUTO,
    EMBALAGEM_PRIMARIA     DECIMAL(7,3) NOT NULL DEFAULT 0,
    PERMITE_PESO_PADRAO    NUMERIC NOT NULL DEFAULT 0,
    TIPO_PESO_PADRAO       TEXT,
    PESO_LIQUIDO           DECIMAL(7,3),
    PESO_BRUTO             DECIMAL(7,3),
    ORIGEM                 TEXT,
    EXIGE_ETIQUETA_INTERNA NUMERIC NOT NULL DEFAULT 0,
    QUANTIDADE_EMBALAGEM   NUMERIC NOT NULL DEFAULT 1
);

INSERT INTO ITEM_PRE_PESAGEM VALUES
    (6011, 601, 12001, 0.250, 0, NULL, NULL, NULL, 'T', 1, 1),
    (6012, 601, 12002, 0.300, 0, NULL, NULL, NULL, 'T', 0, 4),
    (6013, 601, 12003, 0.200, 0, NULL, NULL, NULL, 'N', 0, 2),
    (6014, 601, 12004, 0.150, 1, 'A', 12.500, 12.650, 'T', 0, 1),
    (6021, 602, 12005, 0.250, 0, NULL, NULL, NULL, 'T', 0, 6),
    (6022, 602, 12006, 0.400, 0, NULL, NULL, NULL, 'T', 0, 2),
    (6031, 603, 12001, 0.250, 0, NULL, NULL, NULL, 'T', 1, 1);

-- Tare of a package: the box plus a plastic bag per piece.
CREATE TABLE TARA_PRODUTO (
    SEQUENCIAL_PRODUTO INTEGER PRIMARY KEY NOT NULL REFERENCES PRODUTO,
    TARA_CAIXA         DECIMAL(7,3) NOT NULL,
    TARA_PECA          DECIMAL(7,3) NOT NULL
);

INSERT INTO TARA_PRODUTO VALUES
    (12001, 0.800, 0.020), (12002, 0.900, 0.030), (12003, 0.700, 0.010),
    (12004, 0.500, 0.000), (12005, 0.800, 0.015), (12006, 1.000, 0.050);

-- Separation lots (shared with the sample collection's seed, which adds its own lots and
-- pre-labels): the day of the lot's production, its weight limit and sample rule; which order
-- and product a lot of pre-weighing belongs to is kept beside it.
CREATE TABLE IF NOT EXISTS LOTE_SEPARACAO (
    ID_LOTE_SEPARACAO      NUMERIC PRIMARY KEY NOT NULL,
    ETIQUETA_LOTE          TEXT NOT NULL,
    DIA_LOTE               INTEGER NOT NULL,  -- production date of the lot, days from today
    QTDE_MAXIMA_KG_LOTE    NUMERIC,
    QTDE_CAIXA_COLETA_LOTE NUMERIC            -- every n-th package of the lot is a sample
);

CREATE TABLE LOTE_SEPARACAO_ORDEM (
    ID_LOTE_SEPARACAO  NUMERIC PRIMARY KEY NOT NULL REFERENCES LOTE_SEPARACAO,
    ID_TABELA_PCP      NUMERIC NOT NULL,
    SEQUENCIAL_PRODUTO INTEGER NOT NULL
);

-- Weight limit and sample rule of new lots, per product (default 100 kg, every 5th).
CREATE TABLE REGRA_LOTE_SEPARACAO (
    SEQUENCIAL_PRODUTO     INTEGER PRIMARY KEY NOT NULL,
    QTDE_MAXIMA_KG_LOTE    DECIMAL(9,1) NOT NULL,
    QTDE_CAIXA_COLETA_LOTE NUMERIC NOT NULL
);

INSERT INTO REGRA_LOTE_SEPARACAO VALUES (12001, 50.0, 3), (12002, 60.0, 4);

INSERT INTO LOTE_SEPARACAO VALUES (801, 'L601-12001-01', 0, 50.0, 3);
INSERT INTO LOTE_SEPARACAO_ORDEM VALUES (801, 601, 12001);

-- The pre-labels. The barcode is not stored: '200', the product key in 6 digits and the id in
-- 10 (characters 10 to 19). Reversed pre-labels stay, marked ESTORNADA.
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
    USER_CANCELAMENTO_COLETA TEXT,
    -- Kept under their own names: the answers' DESCRICAO_AMOSTRA, USUARIO_SEGUNDA_VIA and
    -- DATA_SEGUNDA_VIA are read-only for the terminals that write pre-labels back.
    AMOSTRA_DESCRICAO        TEXT,
    SEGUNDA_VIA_USUARIO      TEXT,
    SEGUNDA_VIA_DATA         DATETIME,
    ESTORNADA                INTEGER NOT NULL DEFAULT 0
);

INSERT INTO PRE_ETIQUETA (ID_PRE_ETIQUETA, USUARIO_CRIACAO, DATA_CRIACAO, SEQUENCIAL_PRODUTO, ID_FAMILIA_RENDIMENTO,
                          ID_LINHA_PRODUCAO, ID_TABELA_PCP, PESO_LIQUIDO, TARA, PECAS, ID_LOTE_SEPARACAO,
                          SEQUENCIA_ETIQUETA, AMOSTRA, AMOSTRA_AUTOMATICA, AMOSTRA_DESCRICAO,
                          SEGUNDA_VIA_USUARIO, SEGUNDA_VIA_DATA) VALUES
    (9001, 'DEMO', datetime(server_today(), '+6 hours', '+5 minutes'), 12001, 20, 2, 601, 10.250, 0.820, 1, 801,
     1, 'N', 'N', NULL, 'DEMO', datetime(server_today(), '+6 hours', '+30 minutes')),
    (9002, 'DEMO', datetime(server_today(), '+6 hours', '+7 minutes'), 12001, 20, 2, 601, 11.100, 0.820, 1, 801,
     2, 'N', 'N', NULL, NULL, NULL),
    (9003, 'OPERADOR', datetime(server_today(), '+6 hours', '+9 minutes'), 12001, 20, 2, 601, 9.875, 0.820, 1, 801,
     3, 'S', 'S', 'AMOSTRA AUTOMÁTICA', NULL, NULL);

CREATE TABLE PERMISSAO_EXPEDICAO (
    LOGIN                          TEXT PRIMARY KEY NOT NULL REFERENCES USUARIO,
    PERMITE_ENCERRAR_ROMANEIO_EXP  NUMERIC NOT NULL DEFAULT 0,
    ENCERRAR_ITEM_EXPEDICAO        NUMERIC NOT NULL DEFAULT 0,
    PERMITE_ESTORNO_EXPEDICAO      NUMERIC NOT NULL DEFAULT 0,
    PERMITE_INF_QTDE_PALLET_ROMAN  NUMERIC NOT NULL DEFAULT 0,
    PERMITE_INF_QTDE_GANCHOS_ROMAN NUMERIC NOT NULL DEFAULT 0,
    PERMITE_IMPRESSAO_2_VIA        NUMERIC NOT NULL DEFAULT 0
);

INSERT INTO PERMISSAO_EXPEDICAO VALUES ('DEMO', 1, 1, 1, 1, 1, 1), ('OPERADOR', 0, 0, 0, 0, 0, 0);

-- The pre-label layout of line 2 (layout 5): product, weight, lot and sequence, and the barcode.
-- Names wrap in a field block of two lines, texts keep ^ and ~ as hexadecimal escapes (^FH),
-- weights are written as the terminal writes them ("12,095").
INSERT INTO LAYOUT_ETIQUETA (ID_LAYOUT_ETIQUETA, DESCRICAO, ZPL, CONSULTA) VALUES
    (5, 'Pré-etiqueta de pré-pesagem com produto e lote',
     '^XA^PW800^LL440' || char(10) ||
     '^FO30,30^A0N,40,40^FDPré Pesagem^FS' || char(10) ||
     '^FO30,80^A0N,28,28^FB740,2,4,L^FH^FD{CODIGO_PRODUTO} - {DESCRICAO_PRODUTO}^FS' || char(10) ||
     '^FO30,150^A0N,28,28^FDPeso líquido: {PESO_LIQUIDO} kg  Peças: {PECAS}^FS' || char(10) ||
     '^FO30,190^A0N,28,28^FB740,1,0,L^FH^FDLote {ETIQUETA_LOTE}  Seq. {SEQUENCIA_ETIQUETA}^FS' || char(10) ||
     '^FO30,230^A0N,22,22^FD{DATA_HORA}^FS' || char(10) ||
     '^FO30,270^BY2^BCN,100,Y,N,N^FD{ETIQUETA}^FS' || char(10) ||
     '^XZ' || char(10),
     'SELECT P.CODIGO_PRODUTO, P.DESCRICAO_PRODUTO, replace(printf(''%.3f'', E.PESO_LIQUIDO), ''.'', '','') AS PESO_LIQUIDO,'
     || ' printf(''%d'', E.PECAS) AS PECAS, L.ETIQUETA_LOTE, printf(''%03d'', E.SEQUENCIA_ETIQUETA) AS SEQUENCIA_ETIQUETA,'
     || ' ''200'' || printf(''%06d%010d'', E.SEQUENCIAL_PRODUTO, E.ID_PRE_ETIQUETA) AS ETIQUETA'
     || ' FROM PRE_ETIQUETA E JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = E.SEQUENCIAL_PRODUTO'
     || ' JOIN LOTE_SEPARACAO L ON L.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO'
     || ' WHERE E.ID_PRE_ETIQUETA = ?1');

UPDATE LINHA_PRODUCAO SET ID_LAYOUT_ETQ_PRE_PESAGEM = 5 WHERE ID_LINHA_PRODUCAO = 2;
