^XA^FO30,30^FDPré Pesagem Ç^FS^XZ
