"""The vexlor Python package against a running simhost (its endpoint folder in VEXLOR_TEST_FOLDER)."""
import os
import time

import pytest

import vexlor

FOLDER = os.environ["VEXLOR_TEST_FOLDER"]
SCRATCH = 0x66C0  # a free area: what is written there reads back unchanged


@pytest.fixture
def sim():
    with vexlor.Client(FOLDER) as client:
        yield client


def test_reads_by_name_are_in_units_and_by_number_are_bytes(sim):
    raw = sim.read(0x02BC, 4)
    assert isinstance(raw, bytes) and len(raw) == 4
    knots = sim.read("airspeed")
    assert isinstance(knots, float)
    assert knots == pytest.approx(sim.read(0x02BC, as_type="sd") / 128.0, abs=5.0)
    assert sim.read("AIRSPEED_INDICATED") == pytest.approx(knots, abs=5.0)
    latitude = sim.read("plane_latitude")
    assert -90.0 <= latitude <= 90.0


def test_writes_by_number_and_by_name_read_back(sim):
    sim.write(SCRATCH, 12345, as_type="ud")
    assert sim.read(SCRATCH, as_type="ud") == 12345
    sim.write(SCRATCH + 4, b"\x01\x02\x03")
    assert sim.read(SCRATCH + 4, 3) == b"\x01\x02\x03"
    sim.write("gear_handle_position", 1.0)  # the simulator follows within a few frames
    deadline = time.monotonic() + 10
    while sim.read("gear_handle_position") < 0.999 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert sim.read("gear_handle_position") == pytest.approx(1.0, abs=0.001)


def test_a_batch_is_one_request_in_order(sim):
    with sim.batch() as batch:
        batch.write(SCRATCH, b"\xAA\xBB")
        back = batch.read(SCRATCH, 2)
        speed = batch.read("airspeed")
        with pytest.raises(vexlor.VexlorError):
            back.value  # not processed yet
    assert back.value == b"\xAA\xBB"
    assert isinstance(speed.value, float)


def test_a_failed_batch_sends_nothing(sim):
    sim.write(SCRATCH, b"\x00")
    with pytest.raises(RuntimeError):
        with sim.batch() as batch:
            batch.write(SCRATCH, b"\x77")
            raise RuntimeError("changed my mind")
    assert sim.read(SCRATCH, 1) == b"\x00"


def test_mistakes_raise_with_the_library_messages(tmp_path, sim):
    with pytest.raises(vexlor.VexlorError) as no_server:
        vexlor.Client(str(tmp_path))
    assert no_server.value.status == 1
    assert "VEXLOR5" in str(no_server.value)
    with pytest.raises(ValueError, match="outside the offset area"):
        sim.read(0x10000, 4)
    with pytest.raises(ValueError):
        sim.read(0xFFFF, 4)
    with pytest.raises(KeyError, match="no offset is named"):
        sim.read("airspede")
    with pytest.raises(ValueError, match="out of range"):
        sim.write("gear_handle_position", 1e12)
    sim.close()
    assert sim.closed
    with pytest.raises(vexlor.VexlorError, match="closed"):
        sim.read("airspeed")


def test_the_simulator_is_named_and_a_bad_server_is_refused(sim, monkeypatch):
    assert sim.server.startswith("the module in " + FOLDER + " (process ")
    for address, reason in [("http://x", "the scheme http:// is not supported"),
                            ("tcp://127.0.0.1", "gives no port")]:
        with pytest.raises(vexlor.VexlorError, match=reason) as refused:
            vexlor.Client(server=address)
        assert refused.value.status == 9
        # The same from the environment: refused, not read from the local simulator instead.
        monkeypatch.setenv("VEXLOR_SERVER", address)
        with pytest.raises(vexlor.VexlorError, match="VEXLOR_SERVER '%s'" % address):
            vexlor.Client()
    with pytest.raises(ValueError, match="not both"):
        vexlor.Client(FOLDER, server="tcp://127.0.0.1:8002")


def test_writes_the_simulator_ignores_warn(sim):
    with pytest.warns(vexlor.ReadOnlyWarning, match=r"ground_altitude \(0x0020\) is read-only"):
        sim.write("ground_altitude", 5.0)
    with pytest.warns(vexlor.ReadOnlyWarning):
        sim.write(0x0020, 1280, as_type="sd")
    with pytest.warns(vexlor.ReadOnlyWarning):
        with sim.batch() as batch:
            batch.write("ground_altitude", 5.0)
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sim.write(SCRATCH, b"\x01")              # not catalogued: may do anything
        sim.write("gear_handle_position", 1.0)  # writable
        sim.write("send_control_parameter", 0)  # the module acts on it
