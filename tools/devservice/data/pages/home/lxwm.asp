<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>D7overe</title></head>
<body><h1>D7overe</h1><p>lxwm.asp</p></body></html>
