-- The request-server database on PostgreSQL: what the scheduler's request-server client calls and
-- reads. Load it into an empty database named kxadmin (create-kxadmin.sh does both).
--
--   kxcore   the server's own tables and the work behind every procedure; no client reaches it
--   dbo      procedures and the job view for the database types SY, CT, MS and OD
--   kxadmin  the same for IF, and the job view that OR reads
--   kxbatch  the procedures of OR
--   kxserv   the version procedure of OR
--
-- One schema serves the server versions 1.0, 2.0 and 2.1. The version in force is the setting
-- kx.version ('10', '20' or '21'; default '21'), set for the database or for one login
-- (ALTER ROLE ... IN DATABASE kxadmin SET kx.version = '10'). Where the versions differ in what a
-- client sends (the logon command, the query properties, the job view's alternate columns), each
-- version's form is defined and answers only a session of its own version, so a client that sends
-- another version's form is refused as that version's server would refuse it. The setting kx.zone
-- names the server's time zone as a POSIX TZ text (default 'UTC0').
--
-- Every row a client writes belongs to the login that wrote it: a batch, a batch user (kept per
-- login and client id) and a known system and logon. Only that login changes it; only the owner of
-- a batch deletes it or reads its jobs. Client texts arrive blank-padded on CT and are compared
-- without trailing blanks.
--
-- A first registration names itself with a key of the client's: the same registration sent again
-- (its answer lost on the way) is answered with the batch it made the first time. Deleting a batch
-- that is no longer there counts as done. So a client may repeat either after any failure.
--
-- Loading this file again into a kxadmin database made by an earlier form of it brings that database
-- up to this form and keeps its rows (create-kxadmin.sh --upgrade).

SET client_min_messages = warning;

CREATE SCHEMA IF NOT EXISTS kxcore;
CREATE SCHEMA IF NOT EXISTS dbo;
CREATE SCHEMA IF NOT EXISTS kxadmin;
CREATE SCHEMA IF NOT EXISTS kxbatch;
CREATE SCHEMA IF NOT EXISTS kxserv;
REVOKE ALL ON SCHEMA kxcore FROM PUBLIC;

-- Logins that may use the request server are members of kx_client.
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kx_client') THEN CREATE ROLE kx_client NOLOGIN; END IF;
END $$;

-- ---- tables ----

-- One per login and client id: a client id is the name a workstation gives, which another login
-- may give as well.
CREATE TABLE IF NOT EXISTS kxcore.batch_user (
  user_id     serial PRIMARY KEY,
  client_id   varchar(31) NOT NULL,
  details     varchar(75),
  email       varchar(75),
  locale      varchar(31),
  max_jobs    smallint,
  max_tables  smallint,
  login       name NOT NULL DEFAULT session_user,
  CONSTRAINT batch_user_login_client_key UNIQUE (login, client_id)
);

CREATE TABLE IF NOT EXISTS kxcore.batch (
  batch_id        bigserial PRIMARY KEY,
  owner_login     name NOT NULL DEFAULT session_user,
  client_id       varchar(31) NOT NULL,
  user_id         integer NOT NULL REFERENCES kxcore.batch_user,
  batch_name      varchar(75),
  priority        smallint,
  frequency       integer,
  day             smallint,
  increment       smallint,
  until_date      timestamp,
  until_iteration smallint,
  base_date       timestamp NOT NULL,
  batch_type      varchar(3) NOT NULL,
  expected_cost   integer,
  flag            smallint,
  active          boolean NOT NULL DEFAULT false,
  registered      timestamp NOT NULL DEFAULT localtimestamp,
  modified        timestamp,
  reg_key         varchar(36),
  CONSTRAINT batch_owner_reg_key UNIQUE (owner_login, reg_key)
);

CREATE TABLE IF NOT EXISTS kxcore.command (
  batch_id     bigint NOT NULL REFERENCES kxcore.batch ON DELETE CASCADE,
  command_id   integer NOT NULL,
  command_type smallint NOT NULL,
  content      text NOT NULL DEFAULT '',
  PRIMARY KEY (batch_id, command_id)
);

CREATE TABLE IF NOT EXISTS kxcore.command_segment (
  batch_id   bigint NOT NULL,
  command_id integer NOT NULL,
  seg_no     integer NOT NULL,
  segment    varchar(255) NOT NULL,
  PRIMARY KEY (batch_id, command_id, seg_no),
  FOREIGN KEY (batch_id, command_id) REFERENCES kxcore.command ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS kxcore.command_logon (
  batch_id     bigint NOT NULL REFERENCES kxcore.batch ON DELETE CASCADE,
  command_id   integer NOT NULL,
  system_name  varchar(31) NOT NULL,
  logon_name   varchar(31) NOT NULL,
  logon_pw     varchar(124),
  use_database varchar(31),
  conn_string  varchar(75),
  db_type      varchar(2),
  args         smallint NOT NULL,
  PRIMARY KEY (batch_id, command_id)
);

CREATE TABLE IF NOT EXISTS kxcore.query_property (
  batch_id     bigint PRIMARY KEY REFERENCES kxcore.batch ON DELETE CASCADE,
  client_id    varchar(31) NOT NULL,
  txn_type     smallint NOT NULL,
  isolation    smallint NOT NULL,
  wait         char(1),
  row_gov      integer,
  elapsed_gov  integer,
  blob_gov     integer,
  replace_data char(1),
  dms_ver      varchar(10),
  args         smallint NOT NULL
);

-- Each login's own: a system name is only a name, which any login may use.
CREATE TABLE IF NOT EXISTS kxcore.known_system (
  system_id   serial PRIMARY KEY,
  system_name varchar(31) NOT NULL,
  login       name NOT NULL DEFAULT session_user,
  CONSTRAINT known_system_login_name_key UNIQUE (login, system_name)
);

CREATE TABLE IF NOT EXISTS kxcore.known_logon (
  logon_id  serial PRIMARY KEY,
  system_id integer NOT NULL REFERENCES kxcore.known_system,
  user_name varchar(31) NOT NULL,
  user_pw   varchar(124),
  conn_info varchar(75),
  conn_type char(2),
  login     name NOT NULL DEFAULT session_user,
  UNIQUE (system_id, user_name)
);

-- One run of a batch; status 3 failed, 4 failed with error texts, 6 done, 8 result updated.
CREATE TABLE IF NOT EXISTS kxcore.job (
  job_id           bigserial PRIMARY KEY,
  batch_id         bigint NOT NULL REFERENCES kxcore.batch ON DELETE CASCADE,
  priority         smallint,
  scheduled_start  timestamp,
  actual_start     timestamp,
  actual_end       timestamp,
  status           smallint NOT NULL,
  tablename        varchar(64),
  row_count        integer,
  row_exceeded     varchar(2),
  elapsed_exceeded varchar(2),
  blob_exceeded    varchar(2),
  overflow_tables  smallint,
  column_mapping   varchar(255),
  base_date        timestamp,
  alt_connect      varchar(255),
  alt_type         varchar(2)
);
CREATE INDEX IF NOT EXISTS job_batch_x ON kxcore.job (batch_id, job_id);

CREATE TABLE IF NOT EXISTS kxcore.job_error (
  job_id     bigint NOT NULL REFERENCES kxcore.job ON DELETE CASCADE,
  seq        integer NOT NULL,
  error_text varchar(257),
  PRIMARY KEY (job_id, seq)
);

-- Every procedure call, in the transaction that made it: what a committed conversation sent.
CREATE TABLE IF NOT EXISTS kxcore.call_log (
  seq         bigserial PRIMARY KEY,
  txid        bigint NOT NULL DEFAULT txid_current(),
  login       name NOT NULL DEFAULT session_user,
  schema_name text NOT NULL,
  procedure   text NOT NULL,
  args        smallint NOT NULL,
  batch_id    bigint
);

-- What a database made by an earlier form of this file lacks.
DO $$ BEGIN
  -- Batch users were one per client id, whichever login wrote it last.
  ALTER TABLE kxcore.batch_user DROP CONSTRAINT IF EXISTS batch_user_client_id_key;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'batch_user_login_client_key') THEN
    ALTER TABLE kxcore.batch_user ADD CONSTRAINT batch_user_login_client_key UNIQUE (login, client_id);
  END IF;
  -- A batch of one login tied to the batch user another login wrote first: each such batch gets a
  -- batch user of its own login and client id (with the details of the one it had) and points at it.
  INSERT INTO kxcore.batch_user (client_id, details, email, locale, max_jobs, max_tables, login)
  SELECT DISTINCT ON (b.owner_login, u.client_id) u.client_id, u.details, u.email, u.locale, u.max_jobs, u.max_tables,
         b.owner_login
    FROM kxcore.batch b JOIN kxcore.batch_user u USING (user_id)
   WHERE u.login <> b.owner_login
   ORDER BY b.owner_login, u.client_id
  ON CONFLICT ON CONSTRAINT batch_user_login_client_key DO NOTHING;
  UPDATE kxcore.batch b SET user_id = n.user_id
    FROM kxcore.batch_user o, kxcore.batch_user n
   WHERE o.user_id = b.user_id AND o.login <> b.owner_login AND n.login = b.owner_login AND n.client_id = o.client_id;
  ALTER TABLE kxcore.batch ADD COLUMN IF NOT EXISTS reg_key varchar(36);
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'batch_owner_reg_key') THEN
    ALTER TABLE kxcore.batch ADD CONSTRAINT batch_owner_reg_key UNIQUE (owner_login, reg_key);
  END IF;
  -- Known systems were shared by every login: each login's logons now get systems of its own.
  IF NOT EXISTS (SELECT 1 FROM information_schema.columns
                  WHERE table_schema = 'kxcore' AND table_name = 'known_system' AND column_name = 'login') THEN
    ALTER TABLE kxcore.known_system DROP CONSTRAINT IF EXISTS known_system_system_name_key;
    ALTER TABLE kxcore.known_system ADD COLUMN login name;
    INSERT INTO kxcore.known_system (system_name, login)
    SELECT DISTINCT s.system_name, l.login FROM kxcore.known_logon l JOIN kxcore.known_system s USING (system_id);
    UPDATE kxcore.known_logon l SET system_id = n.system_id
      FROM kxcore.known_system o, kxcore.known_system n
     WHERE o.system_id = l.system_id AND o.login IS NULL AND n.login = l.login AND n.system_name = o.system_name;
    DELETE FROM kxcore.known_system WHERE login IS NULL;
    ALTER TABLE kxcore.known_system ALTER COLUMN login SET DEFAULT session_user, ALTER COLUMN login SET NOT NULL,
      ADD CONSTRAINT known_system_login_name_key UNIQUE (login, system_name);
  END IF;
END $$;
-- The batch header's work before it took the registration key.
DROP FUNCTION IF EXISTS kxcore.batch_save(text, text, integer, text, smallint, integer, smallint, smallint, timestamp,
                                          smallint, timestamp, text, integer, integer, smallint);

-- ---- the server's settings ----

CREATE OR REPLACE FUNCTION kxcore.server_version() RETURNS integer LANGUAGE plpgsql STABLE AS $$
DECLARE v text := coalesce(nullif(current_setting('kx.version', true), ''), '21');
BEGIN
  IF v NOT IN ('10', '20', '21') THEN RAISE EXCEPTION 'kx.version % is not a server version (10, 20 or 21)', v; END IF;
  RETURN v::integer;
END $$;

CREATE OR REPLACE FUNCTION kxcore.server_zone() RETURNS text LANGUAGE sql STABLE AS
$$ SELECT left(coalesce(nullif(current_setting('kx.zone', true), ''), 'UTC0'), 31) $$;

-- A client text as the server compares it: without the blanks CT pads it with.
CREATE OR REPLACE FUNCTION kxcore.t(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT rtrim(v, ' ') $$;

-- Refuses a call whose form belongs to another server version.
CREATE OR REPLACE FUNCTION kxcore.require_form(p_proc text, p_args integer, p_ok boolean, p_expected text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF NOT p_ok THEN
    RAISE EXCEPTION '%: a server of version % takes %, not % parameters',
      p_proc, kxcore.server_version() / 10 || '.' || kxcore.server_version() % 10, p_expected, p_args;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION kxcore.log_call(p_schema text, p_proc text, p_args integer, p_batch integer)
RETURNS void LANGUAGE sql AS
$$ INSERT INTO kxcore.call_log (schema_name, procedure, args, batch_id) VALUES (p_schema, p_proc, p_args, p_batch) $$;

-- The batch of this login, or an error naming it.
CREATE OR REPLACE FUNCTION kxcore.own_batch(p_batch integer) RETURNS kxcore.batch LANGUAGE plpgsql AS $$
DECLARE b kxcore.batch;
BEGIN
  SELECT * INTO b FROM kxcore.batch WHERE batch_id = p_batch;
  IF NOT FOUND OR b.owner_login <> session_user THEN
    RAISE EXCEPTION 'batch % is not known to login %', p_batch, session_user;
  END IF;
  RETURN b;
END $$;

-- A batch's timetable in words, from its frequency code and day code. Codes it cannot read are
-- refused, so no batch is stored with a timetable the server would run wrongly.
--   frequency NULL once; 1 every n days; 2 every n hours; 3 every n weeks on the days of the mask
--   (Sunday 1 ... Saturday 64); 4 every n months on day d; 5 every n months on an ordinal weekday:
--   day 7 * ordinal + weekday (ordinal 0 first ... 4 last, weekday 0 Sunday ... 6 Saturday), or 35
--   for the last day of the month.
CREATE OR REPLACE FUNCTION kxcore.timetable_text(p_frequency integer, p_day integer, p_increment integer)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  days text[] := ARRAY['Sunday','Monday','Tuesday','Wednesday','Thursday','Friday','Saturday'];
  ordinals text[] := ARRAY['first','second','third','fourth','last'];
  n integer := coalesce(p_increment, 1);
  every text;
  picked text[] := '{}';
BEGIN
  IF n < 1 THEN RAISE EXCEPTION 'the timetable increment % is not a count', n; END IF;
  IF p_frequency IS NULL THEN
    IF p_day IS NOT NULL THEN RAISE EXCEPTION 'a batch run once has no day code (%)', p_day; END IF;
    RETURN 'once';
  END IF;
  every := CASE p_frequency WHEN 1 THEN 'day' WHEN 2 THEN 'hour' WHEN 3 THEN 'week' WHEN 4 THEN 'month'
                            WHEN 5 THEN 'month' END;
  IF every IS NULL THEN RAISE EXCEPTION 'the frequency code % cannot be read', p_frequency; END IF;
  every := 'every ' || CASE WHEN n = 1 THEN every ELSE n || ' ' || every || 's' END;
  IF p_frequency IN (1, 2) THEN RETURN every; END IF;
  IF p_frequency = 3 THEN
    IF p_day IS NULL OR p_day < 1 OR p_day > 127 THEN RAISE EXCEPTION 'the weekday mask % cannot be read', p_day; END IF;
    FOR i IN 0..6 LOOP
      IF (p_day >> i) & 1 = 1 THEN picked := picked || days[i + 1]; END IF;
    END LOOP;
    RETURN every || ' on ' || array_to_string(picked, ', ');
  END IF;
  IF p_frequency = 4 THEN
    IF p_day IS NULL OR p_day < 1 OR p_day > 31 THEN RAISE EXCEPTION 'the day of the month % cannot be read', p_day; END IF;
    RETURN every || ' on day ' || p_day;
  END IF;
  IF p_day = 35 THEN RETURN every || ' on the last day'; END IF;
  IF p_day IS NULL OR p_day < 0 OR p_day > 34 THEN RAISE EXCEPTION 'the weekday code % cannot be read', p_day; END IF;
  RETURN every || ' on the ' || ordinals[p_day / 7 + 1] || ' ' || days[p_day % 7 + 1];
END $$;

-- ---- the work behind the procedures ----

CREATE OR REPLACE FUNCTION kxcore.version_info(p_schema text, OUT major integer, OUT minor integer, OUT vtext text, OUT zone text)
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_VERSION', 4, NULL);
  major := kxcore.server_version() / 10;
  minor := kxcore.server_version() % 10;
  vtext := 'request server ' || major || '.' || minor || ' on PostgreSQL ' || current_setting('server_version');
  zone := kxcore.server_zone();
END $$;

CREATE OR REPLACE FUNCTION kxcore.batch_user_save(p_schema text, p_client_id text, p_details text, p_email text, p_locale text,
                                       p_max_jobs smallint, p_max_tables smallint)
RETURNS integer LANGUAGE plpgsql AS $$
DECLARE id integer;
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_BATCH_USER', 7, NULL);
  IF coalesce(kxcore.t(p_client_id), '') = '' THEN RAISE EXCEPTION 'a batch user needs a client id'; END IF;
  -- The row of this login and client id: another login's row of the same client id is not touched.
  -- An existing row is changed in place, so a number is taken from the sequence only for a new row.
  UPDATE kxcore.batch_user u
     SET details = kxcore.t(p_details), email = kxcore.t(p_email), locale = kxcore.t(p_locale),
         max_jobs = p_max_jobs, max_tables = p_max_tables
   WHERE u.login = session_user AND u.client_id = kxcore.t(p_client_id)
  RETURNING u.user_id INTO id;
  IF FOUND THEN RETURN id; END IF;
  -- A row another session made since is updated all the same.
  INSERT INTO kxcore.batch_user AS u (client_id, details, email, locale, max_jobs, max_tables, login)
  VALUES (kxcore.t(p_client_id), kxcore.t(p_details), kxcore.t(p_email), kxcore.t(p_locale), p_max_jobs, p_max_tables,
          session_user)
  ON CONFLICT ON CONSTRAINT batch_user_login_client_key DO UPDATE
    SET details = excluded.details, email = excluded.email, locale = excluded.locale,
        max_jobs = excluded.max_jobs, max_tables = excluded.max_tables
  RETURNING u.user_id INTO id;
  RETURN id;
END $$;

CREATE OR REPLACE FUNCTION kxcore.batch_save(p_schema text, p_client_id text, p_user_id integer, p_name text, p_priority smallint,
                                  p_frequency integer, p_day smallint, p_increment smallint, p_until timestamp,
                                  p_until_iteration smallint, p_base timestamp, p_type text, p_cost integer,
                                  p_batch_id integer, p_flag smallint, p_args integer, p_key text)
RETURNS integer LANGUAGE plpgsql AS $$
DECLARE id integer := p_batch_id;
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_BATCH', p_args, p_batch_id);
  IF p_frequency = 2 AND kxcore.server_version() = 10 THEN
    RAISE EXCEPTION 'a server of version 1.0 runs no hourly batches';
  END IF;
  PERFORM kxcore.timetable_text(p_frequency, p_day, p_increment);
  IF p_base IS NULL THEN RAISE EXCEPTION 'a batch needs a base date'; END IF;
  IF NOT EXISTS (SELECT 1 FROM kxcore.batch_user
                  WHERE user_id = p_user_id AND client_id = kxcore.t(p_client_id) AND login = session_user) THEN
    RAISE EXCEPTION 'user % is not the batch user of client % under login %', p_user_id, kxcore.t(p_client_id),
      session_user;
  END IF;
  -- A registration sent again under its key gets the batch it made before, with what it sends now.
  IF id IS NULL AND coalesce(kxcore.t(p_key), '') <> '' THEN
    SELECT batch_id INTO id FROM kxcore.batch WHERE owner_login = session_user AND reg_key = kxcore.t(p_key);
    IF FOUND THEN
      UPDATE kxcore.call_log SET batch_id = id WHERE seq = currval('kxcore.call_log_seq_seq');
    END IF;
  END IF;
  IF id IS NULL THEN
    INSERT INTO kxcore.batch (client_id, user_id, batch_name, priority, frequency, day, increment, until_date,
                              until_iteration, base_date, batch_type, expected_cost, flag, reg_key)
    VALUES (kxcore.t(p_client_id), p_user_id, kxcore.t(p_name), p_priority, p_frequency, p_day, p_increment, p_until,
            p_until_iteration, p_base, kxcore.t(p_type), p_cost, p_flag, nullif(kxcore.t(p_key), ''))
    RETURNING batch_id INTO id;
    UPDATE kxcore.call_log SET batch_id = id WHERE seq = currval('kxcore.call_log_seq_seq');
  ELSE
    PERFORM kxcore.own_batch(id);
    -- The batch user is the one this registration names, of this login (checked above): a batch
    -- still tied to another login's batch user is mended here.
    UPDATE kxcore.batch
       SET client_id = kxcore.t(p_client_id), user_id = p_user_id,
           batch_name = kxcore.t(p_name), priority = p_priority, frequency = p_frequency, day = p_day, increment = p_increment,
           until_date = p_until, until_iteration = p_until_iteration, base_date = p_base, batch_type = kxcore.t(p_type),
           expected_cost = p_cost, flag = p_flag, modified = localtimestamp
     WHERE batch_id = id;
  END IF;
  RETURN id;
END $$;

CREATE OR REPLACE FUNCTION kxcore.query_property_save(p_schema text, p_args integer, p_client_id text, p_batch_id integer,
                                           p_txn smallint, p_isolation smallint, p_wait text, p_row integer,
                                           p_elapsed integer, p_blob integer, p_replace text, p_dms_ver text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'XK_QUERY_PROPERTY', p_args, p_batch_id);
  PERFORM kxcore.require_form('XK_QUERY_PROPERTY', p_args, (p_args = 10) = (kxcore.server_version() >= 21),
                              CASE WHEN kxcore.server_version() >= 21 THEN '10' ELSE '9' END);
  PERFORM kxcore.own_batch(p_batch_id);
  INSERT INTO kxcore.query_property AS q (batch_id, client_id, txn_type, isolation, wait, row_gov, elapsed_gov, blob_gov,
                                          replace_data, dms_ver, args)
  VALUES (p_batch_id, kxcore.t(p_client_id), p_txn, p_isolation, p_wait, p_row, p_elapsed, p_blob, p_replace,
          kxcore.t(p_dms_ver), p_args)
  ON CONFLICT (batch_id) DO UPDATE
    SET client_id = excluded.client_id, txn_type = excluded.txn_type, isolation = excluded.isolation,
        wait = excluded.wait, row_gov = excluded.row_gov, elapsed_gov = excluded.elapsed_gov,
        blob_gov = excluded.blob_gov, replace_data = excluded.replace_data, dms_ver = excluded.dms_ver,
        args = excluded.args;
END $$;

-- The segmented command: the call without a segment number starts the command afresh, each
-- numbered segment is kept in its place and the text is the segments joined in order.
CREATE OR REPLACE FUNCTION kxcore.command_segment_save(p_schema text, p_batch_id integer, p_command_id integer, p_type smallint,
                                            p_seg_no integer, p_segment text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_COMMAND', 5, p_batch_id);
  PERFORM kxcore.own_batch(p_batch_id);
  IF p_seg_no IS NULL THEN
    INSERT INTO kxcore.command (batch_id, command_id, command_type) VALUES (p_batch_id, p_command_id, p_type)
    ON CONFLICT (batch_id, command_id) DO UPDATE SET command_type = excluded.command_type, content = '';
    DELETE FROM kxcore.command_segment WHERE batch_id = p_batch_id AND command_id = p_command_id;
    RETURN;
  END IF;
  IF p_seg_no < 0 THEN RAISE EXCEPTION 'segment number % of command % is negative', p_seg_no, p_command_id; END IF;
  IF NOT EXISTS (SELECT 1 FROM kxcore.command WHERE batch_id = p_batch_id AND command_id = p_command_id) THEN
    RAISE EXCEPTION 'command % of batch % was not started', p_command_id, p_batch_id;
  END IF;
  INSERT INTO kxcore.command_segment (batch_id, command_id, seg_no, segment)
  VALUES (p_batch_id, p_command_id, p_seg_no, coalesce(p_segment, ''))
  ON CONFLICT (batch_id, command_id, seg_no) DO UPDATE SET segment = excluded.segment;
  UPDATE kxcore.command c
     SET content = rtrim((SELECT string_agg(s.segment, '' ORDER BY s.seg_no) FROM kxcore.command_segment s
                           WHERE s.batch_id = c.batch_id AND s.command_id = c.command_id), ' ')
   WHERE c.batch_id = p_batch_id AND c.command_id = p_command_id;
END $$;

CREATE OR REPLACE FUNCTION kxcore.command_text_save(p_schema text, p_batch_id integer, p_command_id integer, p_type smallint,
                                         p_content text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_COMMAND', 4, p_batch_id);
  PERFORM kxcore.own_batch(p_batch_id);
  INSERT INTO kxcore.command (batch_id, command_id, command_type, content)
  VALUES (p_batch_id, p_command_id, p_type, coalesce(p_content, ''))
  ON CONFLICT (batch_id, command_id) DO UPDATE SET command_type = excluded.command_type, content = excluded.content;
  DELETE FROM kxcore.command_segment WHERE batch_id = p_batch_id AND command_id = p_command_id;
END $$;

CREATE OR REPLACE FUNCTION kxcore.command_logon_save(p_schema text, p_args integer, p_batch_id integer, p_command_id integer,
                                          p_system text, p_logon text, p_pw text, p_use_db text, p_conn text,
                                          p_db_type text)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_COMMAND_LOGON', p_args, p_batch_id);
  PERFORM kxcore.require_form('KX_COMMAND_LOGON', p_args, (p_args = 5) = (kxcore.server_version() = 10),
                              CASE WHEN kxcore.server_version() = 10 THEN '5' ELSE '8' END);
  PERFORM kxcore.own_batch(p_batch_id);
  INSERT INTO kxcore.command_logon AS l (batch_id, command_id, system_name, logon_name, logon_pw, use_database,
                                         conn_string, db_type, args)
  VALUES (p_batch_id, p_command_id, kxcore.t(p_system), kxcore.t(p_logon), kxcore.t(p_pw), kxcore.t(p_use_db),
          kxcore.t(p_conn), kxcore.t(p_db_type), p_args)
  ON CONFLICT (batch_id, command_id) DO UPDATE
    SET system_name = excluded.system_name, logon_name = excluded.logon_name, logon_pw = excluded.logon_pw,
        use_database = excluded.use_database, conn_string = excluded.conn_string, db_type = excluded.db_type,
        args = excluded.args;
END $$;

-- Closes the definition of a batch: from now on the server runs it.
CREATE OR REPLACE FUNCTION kxcore.batch_end(p_schema text, p_batch_id integer) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_END', 1, p_batch_id);
  PERFORM kxcore.own_batch(p_batch_id);
  IF NOT EXISTS (SELECT 1 FROM kxcore.command WHERE batch_id = p_batch_id) THEN
    RAISE EXCEPTION 'batch % has no command to run', p_batch_id;
  END IF;
  UPDATE kxcore.batch SET active = true WHERE batch_id = p_batch_id;
END $$;

-- Deletes a batch with its jobs, or one job of it. The client names itself by the login it is
-- attached with, and only the login that registered the batch may delete from it. A batch or job
-- already gone is not an error: what was asked for is done (a deletion whose answer was lost is
-- asked for again). To a login, another login's batch is one that is not there: it is answered the
-- same way and left as it is, so no login learns which numbers others hold.
CREATE OR REPLACE FUNCTION kxcore.batch_delete(p_schema text, p_client_id text, p_batch_id integer, p_job_id integer)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_DELETE', 3, p_batch_id);
  IF kxcore.t(p_client_id) IS DISTINCT FROM session_user::text THEN
    RAISE EXCEPTION 'the client id % is not the login %', kxcore.t(p_client_id), session_user;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM kxcore.batch WHERE batch_id = p_batch_id AND owner_login = session_user) THEN RETURN; END IF;
  IF p_job_id IS NULL THEN
    DELETE FROM kxcore.batch WHERE batch_id = p_batch_id;
  ELSE
    DELETE FROM kxcore.job WHERE batch_id = p_batch_id AND job_id = p_job_id;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION kxcore.known_user_save(p_schema text, p_system text, p_user text, p_pw text, p_conn_info text,
                                       p_conn_type text, OUT system_id integer, OUT logon_id integer)
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM kxcore.log_call(p_schema, 'KX_KNOWN_USER', 7, NULL);
  IF coalesce(kxcore.t(p_system), '') = '' OR coalesce(kxcore.t(p_user), '') = '' THEN
    RAISE EXCEPTION 'a known user needs a system and a user name';
  END IF;
  -- The system and logon rows of this login: another login's rows of the same names stay as they are.
  SELECT s.system_id INTO system_id FROM kxcore.known_system s
   WHERE s.login = session_user AND s.system_name = kxcore.t(p_system);
  IF NOT FOUND THEN
    INSERT INTO kxcore.known_system AS s (system_name, login) VALUES (kxcore.t(p_system), session_user)
    ON CONFLICT ON CONSTRAINT known_system_login_name_key DO UPDATE SET system_name = excluded.system_name
    RETURNING s.system_id INTO system_id;
  END IF;
  -- As for batch users, an existing logon is changed in place: a number only for a new one.
  UPDATE kxcore.known_logon l
     SET user_pw = kxcore.t(p_pw), conn_info = kxcore.t(p_conn_info), conn_type = p_conn_type
   WHERE l.system_id = known_user_save.system_id AND l.user_name = kxcore.t(p_user) AND l.login = session_user
  RETURNING l.logon_id INTO logon_id;
  IF NOT FOUND THEN
    INSERT INTO kxcore.known_logon AS l (system_id, user_name, user_pw, conn_info, conn_type, login)
    VALUES (system_id, kxcore.t(p_user), kxcore.t(p_pw), kxcore.t(p_conn_info), p_conn_type, session_user)
    ON CONFLICT ON CONSTRAINT known_logon_system_id_user_name_key DO UPDATE
      SET user_pw = excluded.user_pw, conn_info = excluded.conn_info, conn_type = excluded.conn_type
    WHERE l.login = session_user
    RETURNING l.logon_id INTO logon_id;
  END IF;
  IF logon_id IS NULL THEN
    RAISE EXCEPTION 'the logon % of system % belongs to another login', kxcore.t(p_user), kxcore.t(p_system);
  END IF;
END $$;

-- A column of server version 2.0 and later: a session of an older version asking for it is refused.
-- Called by the job view with the reader's rights, so it runs with the owner's to reach kxcore.
CREATE OR REPLACE FUNCTION kxcore.since_v20(p_value text, p_column text) RETURNS text LANGUAGE plpgsql STABLE
SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF kxcore.server_version() < 20 THEN
    RAISE EXCEPTION 'column % is not known to a server of version %', p_column,
      kxcore.server_version() / 10 || '.' || kxcore.server_version() % 10;
  END IF;
  RETURN p_value;
END $$;

-- ---- the procedures and the job view, in the schema of each database type ----

DO $gen$
DECLARE
  s text;
BEGIN
  -- The version procedure: dbo (SY, CT, MS, OD), kxadmin (IF) and kxserv (OR).
  FOREACH s IN ARRAY ARRAY['dbo', 'kxadmin', 'kxserv'] LOOP
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_version(INOUT p_major integer, INOUT p_minor integer, OUT p_text varchar,
                                       OUT p_zone varchar)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        SELECT major, minor, vtext, zone INTO p_major, p_minor, p_text, p_zone FROM kxcore.version_info(%1$L);
      END $p$ $f$, s);
  END LOOP;

  -- The batch procedures: dbo (SY, CT, MS, OD), kxadmin (IF) and kxbatch (OR).
  FOREACH s IN ARRAY ARRAY['dbo', 'kxadmin', 'kxbatch'] LOOP
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_batch_user(p_client_id varchar, p_details varchar, p_email varchar, p_locale varchar,
                                          p_max_jobs smallint, p_max_tables smallint, INOUT p_user_id integer)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        p_user_id := kxcore.batch_user_save(%1$L, p_client_id, p_details, p_email, p_locale, p_max_jobs, p_max_tables);
      END $p$ $f$, s);

    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_batch(p_client_id varchar, p_user_id integer, p_batch_name varchar, p_priority smallint,
                                     p_frequency integer, p_day smallint, p_increment smallint, p_until_date timestamp,
                                     p_until_iteration smallint, p_base_date timestamp, p_batch_type varchar,
                                     p_expected_cost integer, INOUT p_batch_id integer, INOUT p_job_id integer,
                                     p_flag smallint)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        p_batch_id := kxcore.batch_save(%1$L, p_client_id, p_user_id, p_batch_name, p_priority, p_frequency, p_day,
                                        p_increment, p_until_date, p_until_iteration, p_base_date, p_batch_type,
                                        p_expected_cost, p_batch_id, p_flag, 15, NULL);
        p_job_id := NULL;
      END $p$ $f$, s);
    -- The same with the registration key as a sixteenth parameter.
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_batch(p_client_id varchar, p_user_id integer, p_batch_name varchar,
                                     p_priority smallint, p_frequency integer, p_day smallint, p_increment smallint,
                                     p_until_date timestamp, p_until_iteration smallint, p_base_date timestamp,
                                     p_batch_type varchar, p_expected_cost integer, INOUT p_batch_id integer,
                                     INOUT p_job_id integer, p_flag smallint, p_reg_key varchar)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        p_batch_id := kxcore.batch_save(%1$L, p_client_id, p_user_id, p_batch_name, p_priority, p_frequency, p_day,
                                        p_increment, p_until_date, p_until_iteration, p_base_date, p_batch_type,
                                        p_expected_cost, p_batch_id, p_flag, 16, p_reg_key);
        p_job_id := NULL;
      END $p$ $f$, s);

    -- Query properties: nine parameters up to version 2.0, ten (with the database version) from 2.1.
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.xk_query_property(p_client_id varchar, p_batch_id integer, p_txn_type smallint,
                                              p_isolation smallint, p_wait char(1), p_row_gov integer,
                                              p_elapsed_gov integer, p_blob_gov integer, p_replace_data char(1))
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.query_property_save(%1$L, 9, p_client_id, p_batch_id, p_txn_type, p_isolation, p_wait, p_row_gov,
                                           p_elapsed_gov, p_blob_gov, p_replace_data, NULL);
      END $p$ $f$, s);
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.xk_query_property(p_client_id varchar, p_batch_id integer, p_txn_type smallint,
                                              p_isolation smallint, p_wait char(1), p_row_gov integer,
                                              p_elapsed_gov integer, p_blob_gov integer, p_replace_data char(1),
                                              p_dms_ver char(10))
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.query_property_save(%1$L, 10, p_client_id, p_batch_id, p_txn_type, p_isolation, p_wait,
                                           p_row_gov, p_elapsed_gov, p_blob_gov, p_replace_data, p_dms_ver);
      END $p$ $f$, s);

    -- The logon command: five parameters on version 1.0, eight from 2.0.
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_command_logon(p_batch_id integer, p_command_id integer, p_system_name varchar,
                                             p_logon_name varchar, p_logon_pw varchar)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.command_logon_save(%1$L, 5, p_batch_id, p_command_id, p_system_name, p_logon_name, p_logon_pw,
                                          NULL, NULL, NULL);
      END $p$ $f$, s);
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_command_logon(p_batch_id integer, p_command_id integer, p_system_name varchar,
                                             p_logon_name varchar, p_logon_pw varchar, p_use_database varchar,
                                             p_conn_string varchar, p_db_type varchar)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.command_logon_save(%1$L, 8, p_batch_id, p_command_id, p_system_name, p_logon_name, p_logon_pw,
                                          p_use_database, p_conn_string, p_db_type);
      END $p$ $f$, s);

    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_end(p_batch_id integer)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.batch_end(%1$L, p_batch_id);
      END $p$ $f$, s);

    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_delete(p_client_id varchar, p_batch_id integer, p_job_id integer)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.batch_delete(%1$L, p_client_id, p_batch_id, p_job_id);
      END $p$ $f$, s);

    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_known_user(p_system_name varchar, p_user_name varchar, p_user_pw varchar,
                                          p_conn_info varchar, p_conn_type char(2), OUT p_system_id integer,
                                          OUT p_logon_id integer)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        SELECT k.system_id, k.logon_id INTO p_system_id, p_logon_id
          FROM kxcore.known_user_save(%1$L, p_system_name, p_user_name, p_user_pw, p_conn_info, p_conn_type) k;
      END $p$ $f$, s);
  END LOOP;

  -- The command in 255-character segments on SY, CT, MS and OD ...
  EXECUTE $f$
    CREATE OR REPLACE PROCEDURE dbo.kx_command(p_batch_id integer, p_command_id integer, p_command_type smallint,
                                    p_seg_no integer, p_segment varchar)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
    BEGIN
      PERFORM kxcore.command_segment_save('dbo', p_batch_id, p_command_id, p_command_type, p_seg_no, p_segment);
    END $p$ $f$;
  -- ... and in one long text on IF and OR.
  FOREACH s IN ARRAY ARRAY['kxadmin', 'kxbatch'] LOOP
    EXECUTE format($f$
      CREATE OR REPLACE PROCEDURE %1$I.kx_command(p_batch_id integer, p_command_id integer, p_command_type smallint,
                                       p_content text)
      LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $p$
      BEGIN
        PERFORM kxcore.command_text_save(%1$L, p_batch_id, p_command_id, p_command_type, p_content);
      END $p$ $f$, s);
  END LOOP;

  -- The job view: one row per job, or per error text of a job, of the reading login's batches, in
  -- job order with each job's error texts in their order. dbo serves SY, CT, MS and OD; kxadmin
  -- serves IF and OR.
  FOREACH s IN ARRAY ARRAY['dbo', 'kxadmin'] LOOP
    EXECUTE format($f$
      CREATE OR REPLACE VIEW %1$I.xk_scheduler AS
      SELECT * FROM (
        SELECT j.job_id AS job_id, j.priority AS job_priority, j.scheduled_start, j.actual_start, j.actual_end,
               j.status AS job_status, j.tablename, j.row_count, j.row_exceeded, j.elapsed_exceeded, j.blob_exceeded,
               j.overflow_tables, j.column_mapping, j.batch_id AS batch_id, e.error_text, j.base_date,
               kxcore.since_v20(j.alt_connect, 'ALTERNATE_CONNECT')::varchar(255) AS alternate_connect,
               kxcore.since_v20(j.alt_type, 'ALTERNATE_TYPE')::varchar(2) AS alternate_type
          FROM kxcore.job j
          JOIN kxcore.batch b ON b.batch_id = j.batch_id
          LEFT JOIN kxcore.job_error e ON e.job_id = j.job_id
         WHERE b.owner_login = session_user
         ORDER BY j.job_id, e.seq) jobs $f$, s);
  END LOOP;
END $gen$;

-- ---- rights ----

REVOKE ALL ON ALL PROCEDURES IN SCHEMA dbo, kxadmin, kxbatch, kxserv FROM PUBLIC;
GRANT USAGE ON SCHEMA dbo, kxadmin, kxbatch, kxserv TO kx_client;
GRANT EXECUTE ON ALL PROCEDURES IN SCHEMA dbo, kxadmin, kxbatch, kxserv TO kx_client;
GRANT SELECT ON dbo.xk_scheduler, kxadmin.xk_scheduler TO kx_client;

-- ---- for the administrator and the tests: finished jobs by hand ----

-- Records a finished job of a batch as the server's runner would, and returns its number. The
-- start and end follow the base date (the batch's when none is given).
CREATE OR REPLACE FUNCTION kxcore.seed_job(p_batch_id integer, p_status smallint, p_base_date timestamp DEFAULT NULL,
                                p_errors text[] DEFAULT NULL, p_tablename text DEFAULT NULL,
                                p_alt_connect text DEFAULT NULL, p_alt_type text DEFAULT NULL)
RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
  base timestamp := coalesce(p_base_date, (SELECT base_date FROM kxcore.batch WHERE batch_id = p_batch_id));
  id bigint;
BEGIN
  IF base IS NULL THEN RAISE EXCEPTION 'batch % is not known', p_batch_id; END IF;
  INSERT INTO kxcore.job (batch_id, priority, scheduled_start, actual_start, actual_end, status, tablename, row_count,
                          row_exceeded, elapsed_exceeded, blob_exceeded, overflow_tables, column_mapping, base_date,
                          alt_connect, alt_type)
  VALUES (p_batch_id, 1, base, base + interval '1 minute', base + interval '2 minutes', p_status, p_tablename, 10,
          'N', 'N', 'N', 0, NULL, base, p_alt_connect, p_alt_type)
  RETURNING job_id INTO id;
  IF p_errors IS NOT NULL THEN
    INSERT INTO kxcore.job_error (job_id, seq, error_text)
    SELECT id, o, e FROM unnest(p_errors) WITH ORDINALITY AS u(e, o);
  END IF;
  RETURN id;
END $$;

-- Changes the status of a job (a result updated after the job was first collected, say).
CREATE OR REPLACE FUNCTION kxcore.set_job_status(p_job_id bigint, p_status smallint) RETURNS void LANGUAGE sql AS
$$ UPDATE kxcore.job SET status = p_status WHERE job_id = p_job_id $$;

-- Every batch with its timetable in words.
CREATE OR REPLACE VIEW kxcore.batch_timetable AS
SELECT batch_id, owner_login, batch_name, active, kxcore.timetable_text(frequency, day, increment) AS timetable
  FROM kxcore.batch;
