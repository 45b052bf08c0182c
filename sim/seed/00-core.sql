-- Users of the application server. Passwords are kept as salted SHA-256
-- (hex of SENHA_SALT || ':' || password); DEMO's password is set at start from --demo-password.
CREATE TABLE USUARIO (
    LOGIN        TEXT PRIMARY KEY NOT NULL,
    NOME         TEXT NOT NULL,
    SENHA_SALT   TEXT NOT NULL DEFAULT '',
    SENHA_SHA256 TEXT NOT NULL DEFAULT '',
    ATIVO        INTEGER NOT NULL DEFAULT 1
);

-- DEMO: demonstration operator (password from --demo-password).
-- OPERADOR: second operator, password "operador".
-- INATIVO: a blocked user, password "inativo"; always refused.
INSERT INTO USUARIO (LOGIN, NOME, SENHA_SALT, SENHA_SHA256, ATIVO) VALUES
    ('DEMO', 'Usuário de demonstração', '', '', 1),
    ('OPERADOR', 'Operador de linha', 'a1', '5d3dfe38ae2729a2d08d0a72d9731154f9654270521a5c547a53070b6c507ba6', 1),
    ('INATIVO', 'Usuário bloqueado', 'b2', 'fb1c5714495eb6a89aa8936f5d45f4aaabb1167e35dcc446f8abe84830ac9ca5', 0);
