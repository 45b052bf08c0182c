-- Label layouts composed by TProducao.ZPLEtiquetaOP and DoPrintEtiquetaOP.
-- ZPL holds {FIELD} marks; CONSULTA (optional) runs with ?1 = the label's key and its first
-- row fills the marks by column name. {CHAVE} and {DATA_HORA} are always available.
-- Layout ids used by the production lines: 1 pre-weighing, 2 production order (deboning entry),
-- 3 box, 4 a layout that prints accented text as UTF-8 (^CI28).
CREATE TABLE LAYOUT_ETIQUETA (
    ID_LAYOUT_ETIQUETA INTEGER PRIMARY KEY NOT NULL,
    DESCRICAO          TEXT NOT NULL,
    ZPL                TEXT NOT NULL,
    CONSULTA           TEXT
);

INSERT INTO LAYOUT_ETIQUETA (ID_LAYOUT_ETIQUETA, DESCRICAO, ZPL, CONSULTA) VALUES
    (1, 'Pré-etiqueta de pré-pesagem',
     '^XA^PW800^LL400' || char(10) ||
     '^FO30,30^A0N,40,40^FDPré Pesagem^FS' || char(10) ||
     '^FO30,90^A0N,30,30^FDPré-etiqueta {CHAVE}^FS' || char(10) ||
     '^FO30,140^A0N,25,25^FD{DATA_HORA}^FS' || char(10) ||
     '^FO30,200^BY3^BCN,100,Y,N,N^FD{CHAVE}^FS' || char(10) ||
     '^XZ' || char(10), NULL),
    (2, 'Ordem de produção - entrada desossa',
     '^XA^PW800^LL400' || char(10) ||
     '^FO30,30^A0N,40,40^FDOrdem de Produção^FS' || char(10) ||
     '^FO30,90^A0N,30,30^FDOP {CHAVE}^FS' || char(10) ||
     '^FO30,140^A0N,25,25^FD{DATA_HORA}^FS' || char(10) ||
     '^FO30,200^BY3^BCN,100,Y,N,N^FD{CHAVE}^FS' || char(10) ||
     '^XZ' || char(10), NULL),
    (3, 'Caixa - carne com osso',
     '^XA^PW800^LL600' || char(10) ||
     '^FO30,30^A0N,40,40^FDCaixa {CHAVE}^FS' || char(10) ||
     '^FO30,90^A0N,25,25^FD{DATA_HORA}^FS' || char(10) ||
     '^FO30,150^BY3^BCN,120,Y,N,N^FD{CHAVE}^FS' || char(10) ||
     '^XZ' || char(10), NULL),
    (4, 'Pré-etiqueta UTF-8',
     '^XA^CI28^PW800^LL400' || char(10) ||
     '^FO30,30^A0N,40,40^FDPré Pesagem Ç — {CHAVE}^FS' || char(10) ||
     '^XZ' || char(10), NULL);
