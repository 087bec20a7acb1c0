'''NetworkManager stand-in for the dialer tests.

python-dbusmock's NetworkManager template, extended with what the template
leaves out and the dialer relies on: VPN profiles that activate (or fail) a
moment after ActivateConnection returns, with the state signals NetworkManager
sends; DeactivateConnection and profile deletion that tear the tunnel down; the
errors NetworkManager answers with for an activation that cannot start.

Tests choose the outcome of each VPN service type through the mock interface:
SetVpnOutcome(service_type, outcome) with outcome one of
  "activated"      ACTIVATING, then ACTIVATED
  "failed"         ACTIVATING, then DEACTIVATED (the tunnel never came up)
  "stalled"        stays ACTIVATING
  "not-available"  ActivateConnection fails (the VPN plugin is missing)
  "already-active" ActivateConnection fails with ConnectionAlreadyActive
RefuseNewProfiles(True) makes AddConnection* fail. SecretSeenOnCommandLine()
tells whether any process's command line held a VPN password at the moment a
profile was added, updated or activated; ProfileWrittenToDisk() whether a
profile was ever stored on disk (AddConnection, or Update2 with flag 0x1).
'''

import os

import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
# pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates.networkmanager import *  # noqa: F401,F403
from dbusmock.templates.networkmanager import load as _template_load
from dbusmock.templates.networkmanager import ConnectionDelete as _template_delete

VPN_CONNECTION_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'
NM_ERROR = 'org.freedesktop.NetworkManager.'

# NMActiveConnectionState and NMVpnConnectionState values
AC_ACTIVATING, AC_ACTIVATED, AC_DEACTIVATING, AC_DEACTIVATED = 1, 2, 3, 4
VPN_CONNECT, VPN_ACTIVATED, VPN_FAILED, VPN_DISCONNECTED = 4, 5, 6, 7
REASON_USER_DISCONNECTED, REASON_LOGIN_FAILED = 2, 9

_state = {
    'outcomes': {},
    'delay_ms': 20,
    'refuse_profiles': False,
    'secret_on_command_line': False,
    'next_active': 0,
    'written_to_disk': False,
}


def load(mock, parameters):
    _template_load(mock, parameters)
    manager = dbusmock.get_object(MANAGER_OBJ)
    # Replace the template's handlers, which know only Wi-Fi and devices.
    manager.activate_connection = _activate
    manager.deactivate_connection = _deactivate
    # AddConnection stores the profile on disk, AddConnectionUnsaved keeps it in memory.
    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    settings_obj.add_to_disk = _add_to_disk
    settings_obj.AddMethod(SETTINGS_IFACE, 'AddConnection', 'a{sa{sv}}', 'o',
                           'ret = self.add_to_disk(self, args[0])')


def _add_to_disk(self, connection_settings):
    _state['written_to_disk'] = True
    return self.SettingsAddConnection(connection_settings)


def _passwords():
    found = []
    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    for path in settings_obj.Get(SETTINGS_IFACE, 'Connections'):
        vpn = dbusmock.get_object(path).settings.get('vpn', {})
        password = vpn.get('secrets', {}).get('password')
        if password:
            found.append(str(password))
    return found


def _check_command_lines(extra_passwords=()):
    passwords = [p.encode() for p in list(_passwords()) + list(extra_passwords)]
    if not passwords:
        return
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                line = f.read()
        except OSError:
            continue
        if any(p in line for p in passwords):
            _state['secret_on_command_line'] = True


def _set_active_state(path, state, vpn_state, reason):
    obj = dbusmock.get_object(path)
    obj.Set(ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    obj.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                   [dbus.UInt32(state), dbus.UInt32(reason)])
    obj.Set(VPN_CONNECTION_IFACE, 'VpnState', dbus.UInt32(vpn_state))
    obj.EmitSignal(VPN_CONNECTION_IFACE, 'VpnStateChanged', 'uu',
                   [dbus.UInt32(vpn_state), dbus.UInt32(reason)])


def _remove_active(path):
    manager = dbusmock.get_object(MANAGER_OBJ)
    active = manager.Get(MANAGER_IFACE, 'ActiveConnections')
    if path not in active:
        return
    active.remove(dbus.ObjectPath(path))
    manager.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', active)
    manager.object_manager_emit_removed(path)
    manager.RemoveObject(path)


def _end_active(path, reason):
    if path not in dbusmock.get_object(MANAGER_OBJ).Get(MANAGER_IFACE, 'ActiveConnections'):
        return
    _set_active_state(path, AC_DEACTIVATED, VPN_DISCONNECTED if reason ==
                      REASON_USER_DISCONNECTED else VPN_FAILED, reason)
    _remove_active(path)


def _activate(self, conn, dev, specific):
    conn_obj = dbusmock.get_object(conn)
    settings = conn_obj.settings
    if settings['connection']['type'] != 'vpn':
        return activate_connection(self, conn, dev, specific)

    service = str(settings['vpn']['service-type'])
    outcome = _state['outcomes'].get(service, 'activated')
    _check_command_lines()
    if outcome == 'not-available':
        raise dbus.exceptions.DBusException(
            f"The VPN service '{service}' was not installed.",
            name=NM_ERROR + 'ConnectionNotAvailable')
    if outcome == 'already-active':
        raise dbus.exceptions.DBusException(
            'Connection is already active', name=NM_ERROR + 'ConnectionAlreadyActive')

    path = f'/org/freedesktop/NetworkManager/ActiveConnection/{_state["next_active"]}'
    _state['next_active'] += 1
    self.AddObject(path, ACTIVE_CONNECTION_IFACE, {
        'Devices': dbus.Array([], signature='o'),
        'Default': False,
        'Default6': False,
        'Type': 'vpn',
        'Vpn': True,
        'Connection': dbus.ObjectPath(conn),
        'Master': dbus.ObjectPath('/'),
        'SpecificObject': dbus.ObjectPath('/'),
        'Uuid': settings['connection']['uuid'],
        'Id': settings['connection']['id'],
        'State': dbus.UInt32(AC_ACTIVATING),
        'StateFlags': dbus.UInt32(0),
    }, [])
    obj = dbusmock.get_object(path)
    obj.AddProperties(VPN_CONNECTION_IFACE, {
        'VpnState': dbus.UInt32(VPN_CONNECT),
        'Banner': '',
    })
    self.object_manager_emit_added(path)
    active = self.Get(MANAGER_IFACE, 'ActiveConnections')
    active.append(dbus.ObjectPath(path))
    self.SetProperty(MANAGER_OBJ, MANAGER_IFACE, 'ActiveConnections', active)

    def finish():
        if path not in self.Get(MANAGER_IFACE, 'ActiveConnections'):
            return False
        if outcome == 'activated':
            _set_active_state(path, AC_ACTIVATED, VPN_ACTIVATED, 0)
        elif outcome == 'failed':
            _end_active(path, REASON_LOGIN_FAILED)
        return False

    if outcome != 'stalled':
        GLib.timeout_add(_state['delay_ms'], finish)
    return dbus.ObjectPath(path)


def _deactivate(self, active_path):
    if active_path not in self.Get(MANAGER_IFACE, 'ActiveConnections'):
        raise dbus.exceptions.DBusException(
            'The connection was not active.', name=NM_ERROR + 'ConnectionNotActive')
    obj = dbusmock.get_object(active_path)
    if obj.Get(ACTIVE_CONNECTION_IFACE, 'Type') != 'vpn':
        deactivate_connection(self, active_path)
        return
    _set_active_state(active_path, AC_DEACTIVATING, VPN_DISCONNECTED, REASON_USER_DISCONNECTED)
    _end_active(active_path, REASON_USER_DISCONNECTED)


def ConnectionDelete(self):
    '''Deleting a profile also ends the tunnels that use it, as NetworkManager does.'''
    manager = dbusmock.get_object(MANAGER_OBJ)
    for active_path in list(manager.Get(MANAGER_IFACE, 'ActiveConnections')):
        active = dbusmock.get_object(active_path)
        if (active.Get(ACTIVE_CONNECTION_IFACE, 'Type') == 'vpn'
                and active.Get(ACTIVE_CONNECTION_IFACE, 'Connection') == self.connection_path):
            _end_active(active_path, REASON_USER_DISCONNECTED)
    _template_delete(self)


@dbus.service.method(SETTINGS_IFACE, in_signature='a{sa{sv}}', out_signature='o')
def SettingsAddConnection(self, connection_settings):
    if _state['refuse_profiles']:
        raise dbus.exceptions.DBusException(
            'Insufficient privileges', name=NM_ERROR + 'Settings.PermissionDenied')
    # pylint: disable=import-outside-toplevel
    from dbusmock.templates.networkmanager import SettingsAddConnection as add
    secrets = connection_settings.get('vpn', {}).get('secrets', {})
    _check_command_lines([str(secrets['password'])] if 'password' in secrets else [])
    path = add(self, connection_settings)
    obj = dbusmock.get_object(path)
    obj.ConnectionDelete = ConnectionDelete
    obj.ConnectionUpdate2 = _update2
    obj.AddMethod(CSETTINGS_IFACE, 'Update2', 'a{sa{sv}}ua{sv}', 'a{sv}',
                  'ret = self.ConnectionUpdate2(self, args[0], args[1], args[2])')
    return path


def _update2(self, settings, flags, _args):
    '''Update2 replaces the whole profile; flag 0x1 would write it to disk.'''
    if settings['connection'].get('uuid') != self.settings['connection'].get('uuid'):
        raise dbus.exceptions.DBusException(
            'connection.uuid: cannot change', name=NM_ERROR + 'Settings.InvalidProperty')
    if int(flags) & 0x1:
        _state['written_to_disk'] = True
    secrets = settings.get('vpn', {}).get('secrets', {})
    _check_command_lines([str(secrets['password'])] if 'password' in secrets else [])
    self.settings = settings
    self.EmitSignal(CSETTINGS_IFACE, 'Updated', '', [])
    return dbus.Dictionary({}, signature='sv')


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetVpnOutcome(_self, service_type, outcome):
    _state['outcomes'][str(service_type)] = str(outcome)


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def RefuseNewProfiles(_self, refuse):
    _state['refuse_profiles'] = bool(refuse)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def ProfileWrittenToDisk(_self):
    return _state['written_to_disk']


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='b')
def SecretSeenOnCommandLine(_self):
    return _state['secret_on_command_line']


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def StickTunnelsInDeactivating(_self):
    '''Every VPN tunnel starts going down and stays "deactivating", as behind a
    plug-in that hangs in its disconnect. Returns how many.'''
    manager = dbusmock.get_object(MANAGER_OBJ)
    stuck = 0
    for active_path in list(manager.Get(MANAGER_IFACE, 'ActiveConnections')):
        if dbusmock.get_object(active_path).Get(ACTIVE_CONNECTION_IFACE, 'Type') == 'vpn':
            _set_active_state(active_path, AC_DEACTIVATING, VPN_DISCONNECTED,
                              REASON_USER_DISCONNECTED)
            stuck += 1
    return dbus.UInt32(stuck)
