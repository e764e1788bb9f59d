-- The stand-in back office's state. Seeded from demo.sql when the file is new.
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS settings (ord INTEGER PRIMARY KEY, label TEXT NOT NULL, data TEXT);
CREATE TABLE IF NOT EXISTS depots (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (id INTEGER PRIMARY KEY, device_name TEXT UNIQUE NOT NULL, mobile INTEGER NOT NULL, depot INTEGER NOT NULL, device_type_id INTEGER NOT NULL DEFAULT 0, person_name TEXT, use_photos INTEGER NOT NULL DEFAULT 0, signature_rotation REAL NOT NULL DEFAULT 0, is_hire_system INTEGER NOT NULL DEFAULT 0, can_clear INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY, account TEXT, name TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, depot INTEGER);
CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY, customer_id INTEGER, name TEXT, phone TEXT, lat TEXT, lng TEXT);
CREATE TABLE IF NOT EXISTS contacts (id INTEGER PRIMARY KEY, site_id INTEGER, name TEXT, phone TEXT, email TEXT);
CREATE TABLE IF NOT EXISTS jobs (id INTEGER PRIMARY KEY, db INTEGER NOT NULL, hmhead_id INTEGER NOT NULL, customer_id INTEGER, site_id INTEGER, contact_id INTEGER, doc_type INTEGER, doc_ref TEXT, file_name TEXT, document BLOB);
CREATE TABLE IF NOT EXISTS job_lines (id INTEGER PRIMARY KEY, job_id INTEGER NOT NULL, line_no INTEGER NOT NULL, hmdetail_id INTEGER, chdetail_id INTEGER, contract INTEGER, pdesc_id INTEGER, pdesc TEXT, plant_code TEXT, plant_type TEXT, qty TEXT, reg TEXT, serial_no TEXT, singles_id INTEGER);
-- status: queued (offered to the device), picked (taken by it), withdrawn, signed
CREATE INDEX IF NOT EXISTS job_lines_by_job ON job_lines (job_id, line_no);
CREATE TABLE IF NOT EXISTS queue (id INTEGER PRIMARY KEY, db INTEGER NOT NULL, job_id INTEGER NOT NULL, device_id INTEGER NOT NULL, assigned INTEGER NOT NULL DEFAULT 1, status TEXT NOT NULL DEFAULT 'queued');
CREATE TABLE IF NOT EXISTS plant (id INTEGER PRIMARY KEY, pdesc TEXT, desc1 TEXT, desc2 TEXT, desc3 TEXT, typ TEXT);
CREATE TABLE IF NOT EXISTS availability (pdesc_id INTEGER, depot INTEGER, available INTEGER, on_hire INTEGER, awaiting_collection INTEGER, in_repair INTEGER, other INTEGER);
CREATE TABLE IF NOT EXISTS singles (id INTEGER PRIMARY KEY, pdesc_id INTEGER, depot INTEGER, reg TEXT, serial_no TEXT, plant_code TEXT, available INTEGER NOT NULL DEFAULT 1, booked_chdetail INTEGER, booked_hmdetail INTEGER);
-- What the devices sent.
CREATE TABLE IF NOT EXISTS received_jobs (id INTEGER PRIMARY KEY, queue_id INTEGER, db INTEGER, hmhead_id INTEGER, device_name TEXT, doc_ref TEXT, doc_type INTEGER, signature BLOB, signature_time REAL, lat TEXT, lng TEXT, site_name TEXT, contact_name TEXT, contact_phone TEXT, contact_email TEXT, new_contact INTEGER, repeats INTEGER NOT NULL DEFAULT 0, UNIQUE (db, hmhead_id, queue_id));
CREATE TABLE IF NOT EXISTS received_lines (received_job_id INTEGER, line_no INTEGER, hmdetail_id INTEGER, pdesc TEXT, qty TEXT, reg TEXT, serial_no TEXT, singles_id INTEGER);
CREATE TABLE IF NOT EXISTS received_photos (received_job_id INTEGER, photo BLOB, lat TEXT, lng TEXT, photo_time REAL);
CREATE TABLE IF NOT EXISTS received_notes (received_job_id INTEGER, note_type INTEGER, note TEXT);
-- repeats: how often a report naming jobs this one holds was sent again.
CREATE TABLE IF NOT EXISTS returns_reports (id INTEGER PRIMARY KEY, email_string TEXT, repeats INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS returns_items (report_id INTEGER, queue_id INTEGER, db INTEGER);
CREATE INDEX IF NOT EXISTS returns_items_by_job ON returns_items (queue_id, db);
CREATE TABLE IF NOT EXISTS tracking_points (id INTEGER PRIMARY KEY, device_id INTEGER, local_id INTEGER, lat TEXT, lng TEXT, tracking_timestamp REAL, repeats INTEGER NOT NULL DEFAULT 0);
-- repeats: how often the same entry was sent again.
CREATE TABLE IF NOT EXISTS audit_entries (id INTEGER PRIMARY KEY, batch_id INTEGER, device_id INTEGER, sigcap_queue_id INTEGER, description TEXT, repeats INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS audit_entries_by_batch ON audit_entries (batch_id, device_id, sigcap_queue_id);
CREATE TABLE IF NOT EXISTS logs (id INTEGER PRIMARY KEY, work_rows INTEGER, detail_rows INTEGER, payload BLOB);
CREATE TABLE IF NOT EXISTS picks (id INTEGER PRIMARY KEY, operation TEXT, queue_id INTEGER, db INTEGER, device_id INTEGER, accepted INTEGER);
CREATE TABLE IF NOT EXISTS bookings (id INTEGER PRIMARY KEY, singles_id INTEGER, chdetail_id INTEGER, hmdetail_id INTEGER, accepted INTEGER);
