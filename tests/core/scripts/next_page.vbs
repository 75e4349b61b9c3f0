' Next page of a statement query: the page number comes from the request, the key of the next
' page from the bank's answer. An answer without a key was the last page: nothing is written.
Option Explicit
Dim request, response, page, key, fso, f, first, last

request = Replace($$REQUEST, "VbScriptKPXClient", """")
request = Replace(request, "vbCrLfKPXClient", vbCrLf)
request = Replace(request, "vbLfKPXClient", vbLf)
response = $$RESPONSE

first = InStr(response, "<NXTKEY>")
If first > 0 Then
    first = first + Len("<NXTKEY>")
    last = InStr(first, response, "</NXTKEY>")
    key = Mid(response, first, last - first)

    first = InStr(request, "<PAGE>") + 6
    page = CInt(Mid(request, first, InStr(first, request, "</PAGE>") - first))

    request = Replace(request, "<PAGE>" & page & "</PAGE>", "<PAGE>" & (page + 1) & "</PAGE>")
    request = Replace(request, "<KEY></KEY>", "<KEY>" & key & "</KEY>")

    Set fso = CreateObject("Scripting.FileSystemObject")
    If fso.FileExists($$LOCALFILE) Then fso.DeleteFile $$LOCALFILE
    Set f = fso.CreateTextFile($$LOCALFILE, True)
    f.Write request
    f.WriteLine "<!-- " & $$QRYCNT & " -->"
    f.Close
End If
Set f = Nothing
Set fso = Nothing
