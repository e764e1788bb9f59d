-- Demo data of the stand-in back office. Jobs whose file_name is
-- 'job-document.png' get the document image of this folder.
-- The greeting that ping answers is not here: the store seeds it from the
-- build setting WF_SERVER_GREETING, the text the app expects.
INSERT INTO meta VALUES ('next_batch_id', '1000');

INSERT INTO settings (label, data) VALUES ('mobile.tracking', 'true');
INSERT INTO settings (label, data) VALUES ('mobile.tracking.refreshintervalseconds', '10');
INSERT INTO settings (label, data) VALUES ('mobile.tracking.syncintervalseconds', '20');
INSERT INTO settings (label, data) VALUES ('mobile.keepalive', 'false');
INSERT INTO settings (label, data) VALUES ('mobile.counter.refreshDelay', '5000');
INSERT INTO settings (label, data) VALUES ('mobile.views.useSeperateCustomerPage', 'true');
INSERT INTO settings (label, data) VALUES ('mobile.views.useDriverNotesPage', 'true');
INSERT INTO settings (label, data) VALUES ('mobile.buttons.btnMorePics.hide', 'false');
INSERT INTO settings (label, data) VALUES ('mobile.buttons.btnNote.hide', 'false');
INSERT INTO settings (label, data) VALUES ('mobile.buttons.btnReturn.hide', 'false');
INSERT INTO settings (label, data) VALUES ('mobile.application.version', '0.1.0');

INSERT INTO depots VALUES (1, 'Northgate Depot');
INSERT INTO depots VALUES (2, 'Riverside Depot');
INSERT INTO depots VALUES (3, 'Hillcrest Depot');

INSERT INTO devices VALUES (1, 'VAN-01', 1, 1, 2, 'Sam Porter', 1, 0, 1, 1);
INSERT INTO devices VALUES (2, 'COUNTER-01', 0, 1, 1, 'Northgate Counter', 0, 90, 1, 0);
INSERT INTO devices VALUES (3, 'VAN-02', 1, 2, 2, 'Alex Reed', 0, 0, 1, 0);

INSERT INTO customers VALUES (1, 'ACME01', 'Acme Groundworks Ltd', 'Unit 4 Mill Lane', 'Eastfield', 'Northshire', 'NS1 4AB', 1);
INSERT INTO customers VALUES (2, 'BRIG02', 'Brightwater Builders', '12 Quay Street', 'Harbourside', NULL, 'HB2 9QT', 1);
INSERT INTO customers VALUES (3, 'CLAY03', 'Clayton Civil Engineering', 'The Old Forge', 'Upper Clayton', 'Westvale', 'WV7 2LP', 2);

INSERT INTO sites VALUES (11, 1, 'Mill Lane Extension', '01632 960111', '53.4808', '-2.2426');
INSERT INTO sites VALUES (12, 2, 'Harbour Apartments', '01632 960222', '53.4084', '-2.9916');
INSERT INTO sites VALUES (13, 3, 'Clayton Bypass Section 2', '01632 960333', '52.4862', '-1.8904');

INSERT INTO contacts VALUES (21, 11, 'Jo Marsh', '07700 900111', 'jo.marsh@example.com');
INSERT INTO contacts VALUES (22, 12, 'Priya Shah', '07700 900222', 'priya.shah@example.com');
INSERT INTO contacts VALUES (23, 13, NULL, NULL, NULL);

-- VAN-01: a delivery with a serialised item to pick, a collection, a changeover.
INSERT INTO jobs VALUES (1, 1, 5001, 1, 11, 21, 1, 'DEL-5001', 'job-document.png', NULL);
INSERT INTO jobs VALUES (2, 1, 5002, 2, 12, 22, 2, 'COL-5002', 'job-document.png', NULL);
INSERT INTO jobs VALUES (3, 1, 5003, 3, 13, 23, 4, 'CHG-5003', 'job-document.png', NULL);
-- COUNTER-01: a delivery and a collection at the counter.
INSERT INTO jobs VALUES (4, 1, 5004, 1, 11, 21, 1, 'DEL-5004', 'job-document.png', NULL);
INSERT INTO jobs VALUES (5, 1, 5005, 2, 12, 22, 2, 'COL-5005', 'job-document.png', NULL);
-- Not queued: kept for queueing during a demo or a test.
INSERT INTO jobs VALUES (6, 2, 6001, 3, 13, 23, 1, 'DEL-6001', 'job-document.png', NULL);

INSERT INTO job_lines VALUES (1, 1, 1, 7001, 9001, 40001, 301, 'Mini excavator 1.5t', 'MINIDIG', 'S', '1', NULL, NULL, 0);
INSERT INTO job_lines VALUES (2, 1, 2, 7002, 9002, 40001, 305, 'Sandbags (pack of 10)', 'SANDBAG', 'C', '4', NULL, NULL, 0);
INSERT INTO job_lines VALUES (3, 2, 1, 7003, 9003, 40002, 302, 'Generator 6kVA', 'GEN6KVA', 'S', '1', 'GEN-0042', 'SN-66120', 8102);
INSERT INTO job_lines VALUES (4, 2, 2, 7004, 9004, 40002, 303, 'Pedestrian barrier', 'BARRIER', 'M', '12', NULL, NULL, 0);
INSERT INTO job_lines VALUES (5, 3, 1, 7005, 9005, 40003, 304, 'Petrol cut-off saw', 'CUTSAW', 'S', '1', NULL, NULL, 0);
INSERT INTO job_lines VALUES (6, 3, 2, 7006, 9006, 40003, 304, 'Petrol cut-off saw', 'CUTSAW', 'S', '1', 'SAW-0007', 'SN-30071', 8203);
INSERT INTO job_lines VALUES (7, 4, 1, 7007, 9007, 40004, 303, 'Pedestrian barrier', 'BARRIER', 'M', '6', NULL, NULL, 0);
INSERT INTO job_lines VALUES (8, 5, 1, 7008, 9008, 40005, 302, 'Generator 6kVA', 'GEN6KVA', 'S', '1', 'GEN-0043', 'SN-66121', 8103);
INSERT INTO job_lines VALUES (9, 6, 1, 7009, 9009, 40006, 301, 'Mini excavator 1.5t', 'MINIDIG', 'S', '1', NULL, NULL, 0);

INSERT INTO queue VALUES (101, 1, 1, 1, 1, 'queued');
INSERT INTO queue VALUES (102, 1, 2, 1, 1, 'queued');
INSERT INTO queue VALUES (103, 1, 3, 1, 1, 'queued');
INSERT INTO queue VALUES (104, 1, 4, 2, 1, 'queued');
INSERT INTO queue VALUES (105, 1, 5, 2, 1, 'queued');

INSERT INTO plant VALUES (301, 'MINIDIG', 'Mini excavator 1.5t', 'Rubber tracks, 3 buckets', 'Operator required', 'S');
INSERT INTO plant VALUES (302, 'GEN6KVA', 'Generator 6kVA', 'Diesel, 110V/230V', NULL, 'S');
INSERT INTO plant VALUES (303, 'BARRIER', 'Pedestrian barrier', '2m, interlocking', NULL, 'M');
INSERT INTO plant VALUES (304, 'CUTSAW', 'Petrol cut-off saw', '350mm blade', 'Water suppression kit', 'S');
INSERT INTO plant VALUES (305, 'SANDBAG', 'Sandbags (pack of 10)', NULL, NULL, 'M');

INSERT INTO availability VALUES (301, 1, 3, 5, 1, 1, 0);
INSERT INTO availability VALUES (301, 2, 1, 2, 0, 0, 1);
INSERT INTO availability VALUES (302, 1, 2, 8, 2, 1, 0);
INSERT INTO availability VALUES (302, 3, 4, 3, 0, 0, 0);
INSERT INTO availability VALUES (303, 1, 140, 310, 20, 0, 5);
INSERT INTO availability VALUES (303, 2, 60, 85, 4, 1, 0);
INSERT INTO availability VALUES (303, 3, 25, 40, 0, 2, 1);
INSERT INTO availability VALUES (304, 1, 1, 4, 0, 2, 0);
INSERT INTO availability VALUES (304, 2, 2, 1, 1, 0, 0);
INSERT INTO availability VALUES (305, 1, 900, 0, 0, 0, 0);

INSERT INTO singles VALUES (8001, 301, 1, 'DIG-0101', 'SN-10101', 'MINIDIG', 1, NULL, NULL);
INSERT INTO singles VALUES (8002, 301, 1, 'DIG-0102', 'SN-10102', 'MINIDIG', 1, NULL, NULL);
INSERT INTO singles VALUES (8003, 301, 1, 'DIG-0103', 'SN-10103', 'MINIDIG', 1, NULL, NULL);
INSERT INTO singles VALUES (8004, 301, 2, 'DIG-0201', 'SN-10201', 'MINIDIG', 1, NULL, NULL);
INSERT INTO singles VALUES (8101, 302, 1, 'GEN-0040', 'SN-66118', 'GEN6KVA', 1, NULL, NULL);
INSERT INTO singles VALUES (8201, 304, 1, 'SAW-0005', 'SN-30051', 'CUTSAW', 1, NULL, NULL);
INSERT INTO singles VALUES (8202, 304, 2, 'SAW-0006', 'SN-30061', 'CUTSAW', 1, NULL, NULL);
