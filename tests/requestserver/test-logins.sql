-- Logins of the tests, one per server version the tests talk to; each answers as its version in
-- its own time zone, so tests of every version run side by side on one database. kxuser_a and
-- kxuser_b are two users of one server of version 2.1.
SET client_min_messages = warning;
CREATE ROLE kx10 LOGIN IN ROLE kx_client;
CREATE ROLE kx20 LOGIN IN ROLE kx_client;
CREATE ROLE kx21 LOGIN IN ROLE kx_client;
CREATE ROLE kxuser_a LOGIN IN ROLE kx_client;
CREATE ROLE kxuser_b LOGIN IN ROLE kx_client;
-- The logins the Security window's and the profiles' tests give their tasks, so that their calls
-- are counted apart from every other test's.
CREATE ROLE kxuser_w LOGIN IN ROLE kx_client;
CREATE ROLE kxuser_p LOGIN IN ROLE kx_client;
ALTER ROLE kx10 IN DATABASE kxadmin SET kx.version = '10';
ALTER ROLE kx20 IN DATABASE kxadmin SET kx.version = '20';
ALTER ROLE kx21 IN DATABASE kxadmin SET kx.version = '21';
ALTER ROLE kx20 IN DATABASE kxadmin SET kx.zone = 'EST5EDT';
ALTER ROLE kx21 IN DATABASE kxadmin SET kx.zone = 'CET-1CEST,M3.5.0,M10.5.0/3';
